# libeb for the Windows dumper: Debian's source package of libeb, fetched
# by tools/fetch-eb-source and cross-built once into this build tree as a
# static library (build/windows/libeb: fetch/ holds the package, build/
# the objects, install/ the headers and libeb.a). A repeated build does
# nothing of it; removing the build tree fetches and builds it again.
#
# configure cannot run its two printf tests when cross-compiling: the
# answers are those of the MinGW runtime, which takes %I64d and not %lld.
# DOS_FILE_PATH turns on libeb's Windows paths (drive letters and
# backslashes, walked as multibyte text of the ANSI code page); without
# it a path such as D:\books\mybook does not bind. Network access and
# ebnet are left out. cmake/libeb-windows.patch, applied before configure,
# says what else libeb needs there and why.
#
# Defines the imported target eb_library, or leaves it undefined (with a
# warning) when the tools that fetch the package are missing.
include(ExternalProject)

find_program(EB_APT_GET apt-get)
find_program(EB_DPKG_SOURCE dpkg-source)
find_program(EB_PATCH patch)
find_path(EB_ZLIB_INCLUDE_DIR zlib.h)
find_library(EB_ZLIB_LIBRARY NAMES libz.a)
if(NOT EB_APT_GET OR NOT EB_DPKG_SOURCE OR NOT EB_PATCH OR NOT EB_ZLIB_INCLUDE_DIR
   OR NOT EB_ZLIB_LIBRARY)
  message(WARNING "libeb cannot be built for Windows (it needs apt-get, dpkg-source, patch and "
                  "MinGW's static zlib; Debian: tools/install-deps windows): "
                  "dictbake-dump.exe is not built")
  return()
endif()
get_filename_component(EB_ZLIB_LIBRARY_DIR ${EB_ZLIB_LIBRARY} DIRECTORY)

set(EB_WINDOWS_DIR ${CMAKE_BINARY_DIR}/libeb)
set(EB_WINDOWS_INSTALL ${EB_WINDOWS_DIR}/install)
set(EB_WINDOWS_PATCH ${CMAKE_SOURCE_DIR}/cmake/libeb-windows.patch)
set(EB_FETCH ${CMAKE_SOURCE_DIR}/tools/fetch-eb-source)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(EB_MAKE "$(MAKE)")  # shares the jobs of the calling make
else()
  find_program(EB_MAKE make REQUIRED)
endif()

ExternalProject_Add(libeb_windows
  PREFIX ${EB_WINDOWS_DIR}
  SOURCE_DIR ${EB_WINDOWS_DIR}/fetch/eb/source
  BINARY_DIR ${EB_WINDOWS_DIR}/build
  INSTALL_DIR ${EB_WINDOWS_INSTALL}
  DOWNLOAD_COMMAND ${EB_FETCH} ${EB_WINDOWS_DIR}/fetch
  UPDATE_COMMAND ""
  PATCH_COMMAND ${EB_PATCH} -p1 -s -i ${EB_WINDOWS_PATCH}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ac_cv_func_printf_ll=no ac_cv_func_printf_i64=yes
    <SOURCE_DIR>/configure --host=x86_64-w64-mingw32 --prefix=<INSTALL_DIR>
    --disable-shared --enable-static --disable-nls --disable-ebnet
    CC=${CMAKE_C_COMPILER} CPPFLAGS=-DDOS_FILE_PATH
    --with-zlib-includes=${EB_ZLIB_INCLUDE_DIR} --with-zlib-libraries=${EB_ZLIB_LIBRARY_DIR}
  BUILD_COMMAND ${EB_MAKE} -C eb
  INSTALL_COMMAND ${EB_MAKE} -C eb install
  BUILD_BYPRODUCTS ${EB_WINDOWS_INSTALL}/lib/libeb.a
  LOG_DOWNLOAD ON LOG_PATCH ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)
# A changed patch or fetch script starts again from a fresh source tree.
ExternalProject_Add_StepDependencies(libeb_windows download ${EB_WINDOWS_PATCH} ${EB_FETCH})

# The headers' folder must exist when the target is defined. configure
# builds libeb with 64-bit file offsets, and its structures hold off_t:
# whoever includes its headers must see the same off_t, which on Windows
# is 32 bits without _FILE_OFFSET_BITS=64.
file(MAKE_DIRECTORY ${EB_WINDOWS_INSTALL}/include)
add_library(eb_library STATIC IMPORTED GLOBAL)
set_target_properties(eb_library PROPERTIES
  IMPORTED_LOCATION ${EB_WINDOWS_INSTALL}/lib/libeb.a
  INTERFACE_INCLUDE_DIRECTORIES ${EB_WINDOWS_INSTALL}/include
  INTERFACE_COMPILE_DEFINITIONS _FILE_OFFSET_BITS=64
  INTERFACE_LINK_LIBRARIES ${EB_ZLIB_LIBRARY})
add_dependencies(eb_library libeb_windows)
