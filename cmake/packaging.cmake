# Installation and release packages.
#
#   cmake --install build/release --prefix DIR   bin/dictbake and the documents
#   make package                                  build/packages/dictbake-VERSION-Linux.tar.gz
#                                                 and dictbake-VERSION-win64.zip
#
# A package holds bin/dictbake (bin/dictbake.exe), README.md, the user guide
# when there is one and a commented sample dictbake.ini in Shift_JIS (CR LF
# line ends in the Windows package). On Windows the documents lie at the
# top of the package; elsewhere in the usual documentation directory.
include(GNUInstallDirs)

install(TARGETS dictbake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  set(DICTBAKE_DOC_DIR .)
else()
  set(DICTBAKE_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

set(DICTBAKE_DOCS ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/user-guide.md)
  list(APPEND DICTBAKE_DOCS ${CMAKE_CURRENT_SOURCE_DIR}/docs/user-guide.md)
endif()
install(FILES ${DICTBAKE_DOCS} DESTINATION ${DICTBAKE_DOC_DIR})

# The sample settings are kept in UTF-8 and shipped in Shift_JIS, the
# encoding the program reads.
set(DICTBAKE_SAMPLE_INI ${CMAKE_CURRENT_BINARY_DIR}/packaging/dictbake.ini)
add_custom_command(
  OUTPUT ${DICTBAKE_SAMPLE_INI}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/packaging/dictbake.ini
          -DOUT=${DICTBAKE_SAMPLE_INI} -DCRLF=${WIN32}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sample_ini.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/dictbake.ini
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sample_ini.cmake
  COMMENT "Sample dictbake.ini in Shift_JIS")
add_custom_target(sample_ini ALL DEPENDS ${DICTBAKE_SAMPLE_INI})
install(FILES ${DICTBAKE_SAMPLE_INI} DESTINATION ${DICTBAKE_DOC_DIR})

set(CPACK_PACKAGE_NAME dictbake)
set(CPACK_PACKAGE_VENDOR "dictbake developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converts dumped EB/EPWING dictionaries into sources for PageKiln")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/build/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
