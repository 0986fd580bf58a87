# Installation and release packages (make package, in build/packages):
#
#   dictbake_VERSION_ARCH.deb          the programs in /usr/bin (dictbake the
#                                      command of src/launcher, the converter
#                                      in /usr/lib/dictbake), manual pages, the
#                                      documents and the sample book in
#                                      /usr/share/doc/dictbake
#   dictbake-VERSION-Linux.tar.gz      one folder: the programs at its top,
#   dictbake-VERSION-win64.zip         beside the documents, dictbake.ini, the
#                                      sample book (and man/ on Linux)
#
# Every file is installed twice, once per layout: the component "system"
# for the Debian package and "portable" for the archives, where the program
# lies beside the dumps it converts. package_config.cmake tells CPack which
# component each generator takes.
include(GNUInstallDirs)

set(DICTBAKE_PROGRAMS dictbake)
foreach(program dictbake-dump dictbake-preview)
  if(TARGET ${program})
    list(APPEND DICTBAKE_PROGRAMS ${program})
  endif()
endforeach()

set(DICTBAKE_DOC_SYSTEM ${CMAKE_INSTALL_DATAROOTDIR}/doc/dictbake)

# Installs FILES into the system directory SYSTEM and the portable one
# PORTABLE ("." for the top of the archive).
function(dictbake_install_files system portable)
  install(FILES ${ARGN} DESTINATION ${system} COMPONENT system)
  install(FILES ${ARGN} DESTINATION ${portable} COMPONENT portable)
endfunction()

set(DICTBAKE_COMMANDS ${DICTBAKE_PROGRAMS})
if(TARGET dictbake-launcher)
  list(REMOVE_ITEM DICTBAKE_COMMANDS dictbake)
  list(APPEND DICTBAKE_COMMANDS dictbake-launcher)
  install(TARGETS dictbake RUNTIME DESTINATION ${DICTBAKE_CONVERTER_DIR} COMPONENT system)
endif()
install(TARGETS ${DICTBAKE_COMMANDS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT system)
install(TARGETS ${DICTBAKE_PROGRAMS} RUNTIME DESTINATION . COMPONENT portable)

# The archives' folder and file name: dictbake-VERSION-SYSTEM.
if(WIN32)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
endif()
set(DICTBAKE_ARCHIVE_NAME dictbake-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})

# The users' README: one for the Debian package, whose dictbake is the
# command of src/launcher, and one for the archives, which hold the plain
# program at the top of their folder; the Windows zip has one of its own,
# with the Windows commands.
set(DICTBAKE_ARCHIVE_README ${CMAKE_CURRENT_BINARY_DIR}/packaging/archive/README.md)
set(DICTBAKE_ARCHIVE_README_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/README-archive.md)
if(WIN32)
  set(DICTBAKE_ARCHIVE_README_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/README-windows.md)
endif()
configure_file(${DICTBAKE_ARCHIVE_README_SOURCE} ${DICTBAKE_ARCHIVE_README} @ONLY)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/README.md DESTINATION ${DICTBAKE_DOC_SYSTEM}
        COMPONENT system)
install(FILES ${DICTBAKE_ARCHIVE_README} DESTINATION . COMPONENT portable)

# The documents: the guide and the technical limits.
# The guide links to the sample as the source tree holds it; in a package
# the sample lies beside the guide.
set(DICTBAKE_PACKAGED_GUIDE ${CMAKE_CURRENT_BINARY_DIR}/packaging/user-guide.md)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/docs/user-guide.md DICTBAKE_GUIDE_TEXT)
string(REPLACE "](../examples/sample/" "](sample/" DICTBAKE_GUIDE_TEXT "${DICTBAKE_GUIDE_TEXT}")
file(CONFIGURE OUTPUT ${DICTBAKE_PACKAGED_GUIDE} CONTENT "${DICTBAKE_GUIDE_TEXT}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/docs/user-guide.md)
dictbake_install_files(${DICTBAKE_DOC_SYSTEM} .
  ${DICTBAKE_PACKAGED_GUIDE}
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/preview.png
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/limits.md)

# The sample book: its Shift_JIS dumps and settings, with a README for users.
set(DICTBAKE_SAMPLE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/examples/sample)
file(GLOB DICTBAKE_SAMPLE_DUMPS ${DICTBAKE_SAMPLE_DIR}/*.txt)
set(DICTBAKE_SAMPLE_README ${CMAKE_CURRENT_BINARY_DIR}/packaging/sample/README.md)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/sample-README.md ${DICTBAKE_SAMPLE_README} COPYONLY)
dictbake_install_files(${DICTBAKE_DOC_SYSTEM}/sample sample
  ${DICTBAKE_SAMPLE_DUMPS} ${DICTBAKE_SAMPLE_DIR}/dictbake.ini ${DICTBAKE_SAMPLE_README})

# The commented settings are kept in UTF-8 and shipped in Shift_JIS, the
# encoding the program reads (CR LF line ends in the Windows package).
set(DICTBAKE_SAMPLE_INI ${CMAKE_CURRENT_BINARY_DIR}/packaging/dictbake.ini)
add_custom_command(
  OUTPUT ${DICTBAKE_SAMPLE_INI}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/packaging/dictbake.ini
          -DOUT=${DICTBAKE_SAMPLE_INI} -DCRLF=${WIN32}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sample_ini.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/dictbake.ini
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sample_ini.cmake
  COMMENT "Sample dictbake.ini in Shift_JIS")
set(DICTBAKE_PACKAGE_FILES ${DICTBAKE_SAMPLE_INI})

# The reference data of the gaiji recognizer (cmake/glyph_data.cmake),
# beside the programs in the archives and in /usr/share/dictbake in the
# Debian package, and the copyright file with the licences of the fonts
# it was made from, taken from their Debian packages.
set(DICTBAKE_COPYRIGHT ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright)
if(DICTBAKE_GLYPH_DATA)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(GLYPH_COPYRIGHTS)
  foreach(package unifont fonts-ipafont-mincho fonts-ipafont-gothic fonts-hanazono fonts-noto-cjk)
    list(APPEND GLYPH_COPYRIGHTS /usr/share/doc/${package}/copyright)
  endforeach()
  set(DICTBAKE_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright)
  add_custom_command(OUTPUT ${DICTBAKE_COPYRIGHT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/glyphs/glyph_copyright.py
            ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${DICTBAKE_COPYRIGHT} ${GLYPH_COPYRIGHTS}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
            ${CMAKE_CURRENT_SOURCE_DIR}/tools/glyphs/glyph_copyright.py ${GLYPH_COPYRIGHTS}
    COMMENT "Copyright file with the licences of the recognizer's fonts")
  list(APPEND DICTBAKE_PACKAGE_FILES ${DICTBAKE_COPYRIGHT})
  install(FILES ${DICTBAKE_GLYPH_DATA} DESTINATION ${CMAKE_INSTALL_DATADIR}/dictbake COMPONENT system)
  install(FILES ${DICTBAKE_GLYPH_DATA} DESTINATION . COMPONENT portable)
  install(FILES ${DICTBAKE_COPYRIGHT} DESTINATION . RENAME copyright.txt COMPONENT portable)
endif()

# Manual pages and the Debian package's own documents, compressed as
# Debian wants them (gzip -9n: no name, no time stamp).
if(NOT WIN32)
  find_program(GZIP gzip REQUIRED)
  set(DICTBAKE_MAN_SOURCES)
  set(DICTBAKE_MAN_PAGES)
  foreach(program ${DICTBAKE_PROGRAMS})
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${program}.1)
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/${program}.1.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging/man
      COMMAND ${GZIP} -9nc ${page} > ${packed}
      DEPENDS ${page})
    list(APPEND DICTBAKE_MAN_SOURCES ${page})
    list(APPEND DICTBAKE_MAN_PAGES ${packed})
  endforeach()
  set(DICTBAKE_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${DICTBAKE_CHANGELOG}
    COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${DICTBAKE_CHANGELOG}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
  list(APPEND DICTBAKE_PACKAGE_FILES ${DICTBAKE_MAN_PAGES} ${DICTBAKE_CHANGELOG})

  install(FILES ${DICTBAKE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT system)
  install(FILES ${DICTBAKE_MAN_SOURCES} DESTINATION man COMPONENT portable)
  install(FILES ${DICTBAKE_COPYRIGHT} ${DICTBAKE_CHANGELOG}
          DESTINATION ${DICTBAKE_DOC_SYSTEM} COMPONENT system)
  # The dumps of the sample and the settings files are Shift_JIS on purpose.
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME dictbake COMPONENT system)
endif()
add_custom_target(package_files ALL DEPENDS ${DICTBAKE_PACKAGE_FILES})
dictbake_install_files(${DICTBAKE_DOC_SYSTEM} . ${DICTBAKE_SAMPLE_INI})

# Every command of the packaged documents, typed verbatim in a fresh home
# directory, over the install rules staged as the packages lay them out.
if(DICTBAKE_TESTS AND NOT WIN32)
  add_test(NAME Packages.DocumentsWorkVerbatim
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/try-staged ${CMAKE_BINARY_DIR}
                   ${DICTBAKE_ARCHIVE_NAME})
  set_tests_properties(Packages.DocumentsWorkVerbatim PROPERTIES SKIP_RETURN_CODE 77)
endif()

set(CPACK_PACKAGE_NAME dictbake)
set(CPACK_PACKAGE_VENDOR "dictbake developers")
set(CPACK_PACKAGE_CONTACT "dictbake developers <dictbake@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converts dumped EB/EPWING dictionaries into sources for PageKiln")
set(CPACK_PACKAGE_DESCRIPTION
    "dictbake-dump writes the text dumps of an EB/EPWING book, dictbake turns\n"
    "them into one HTML dictionary, gaiji font and map files and a project\n"
    "file for the book authoring tool PageKiln, and dictbake-preview shows\n"
    "the result in a browser with a report of what came through.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/packaging/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/build/packages)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_config.cmake)
set(CPACK_DICTBAKE_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_PACKAGE_FILE_NAME ${DICTBAKE_ARCHIVE_NAME})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | www-browser")
endif()
include(CPack)
