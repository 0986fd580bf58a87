# Read by CPack for each generator: the Debian package takes the "system"
# layout (/usr/bin, the manual pages, /usr/share/doc/dictbake), the
# archives the "portable" one (one folder, the programs at its top).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_DICTBAKE_BUILD_DIR};dictbake;system;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_DICTBAKE_BUILD_DIR};dictbake;portable;/")
endif()
