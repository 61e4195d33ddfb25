# CMake toolchain for the Windows (x86_64) build with Debian's MinGW-w64 compilers.
#
# The posix-threads flavour of the compilers is used throughout: the program relies on
# std::thread and std::mutex, which GCC's win32-threads flavour does not provide.
#
# The libraries the program links come from the prefix that scripts/build-windows-deps fills;
# its path reaches here through PLOVEX_WINDOWS_PREFIX (in the environment or on the command line),
# since try_compile projects re-read this file without the caller's cache.
#
#   cmake -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPLOVEX_WINDOWS_PREFIX=$(scripts/build-windows-deps --print-prefix)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLOVEX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLOVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLOVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PLOVEX_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${PLOVEX_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PLOVEX_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT PLOVEX_WINDOWS_PREFIX AND DEFINED ENV{PLOVEX_WINDOWS_PREFIX})
  set(PLOVEX_WINDOWS_PREFIX "$ENV{PLOVEX_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLOVEX_WINDOWS_PREFIX)

# Headers and libraries are looked up only in the MinGW runtime and in the prefix, never in the
# build machine's /usr; programs (code generators, pkg-config) are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${PLOVEX_MINGW_TRIPLET})
if(PLOVEX_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${PLOVEX_WINDOWS_PREFIX}")
  list(PREPEND CMAKE_PREFIX_PATH "${PLOVEX_WINDOWS_PREFIX}")
  # pkg-config must see the prefix's .pc files only: the build machine's describe Linux libraries.
  set(ENV{PKG_CONFIG_LIBDIR} "${PLOVEX_WINDOWS_PREFIX}/lib/pkgconfig:${PLOVEX_WINDOWS_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every library in the prefix is static: link the C and C++ runtimes statically too, so that the
# executable runs without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under Wine when it is installed.
find_program(PLOVEX_WINE NAMES wine64 wine)
if(PLOVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLOVEX_WINE})
endif()
