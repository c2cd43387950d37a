# Cross-compiles for Windows x86-64 with Debian's mingw-w64 toolchain (posix threads: std::thread and
# std::mutex need them). Dependencies come from one static prefix that scripts/build-win-deps.sh fills;
# point CALVEDO_WIN_PREFIX at it. Test executables run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(calvedo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${calvedo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${calvedo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${calvedo_mingw}-windres)
set(CMAKE_AR ${calvedo_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${calvedo_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT CALVEDO_WIN_PREFIX AND DEFINED ENV{CALVEDO_WIN_PREFIX})
  set(CALVEDO_WIN_PREFIX $ENV{CALVEDO_WIN_PREFIX})
endif()
# try_compile projects re-read this file without the cache; the environment carries the prefix to them.
set(ENV{CALVEDO_WIN_PREFIX} "${CALVEDO_WIN_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CALVEDO_WIN_PREFIX)

# The prefix first, then the folder that Debian's libz-mingw-w64-dev fills.
set(CMAKE_FIND_ROOT_PATH ${CALVEDO_WIN_PREFIX} /usr/${calvedo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CALVEDO_WINE NAMES wine wine64)
if(CALVEDO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CALVEDO_WINE})
endif()
