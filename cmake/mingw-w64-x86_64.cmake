# Cross-compiling for 64-bit Windows with MinGW-w64 from a Linux host.
#   cmake --preset windows     (or: cmake -DCMAKE_TOOLCHAIN_FILE=this file)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DICTBAKE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DICTBAKE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${DICTBAKE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${DICTBAKE_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DICTBAKE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
