# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (GCC, POSIX threads: the
# win32-threads variant's C++ library has no std::thread). scripts/windows.sh uses it.
#
# Prefixes that hold Windows builds of the libraries (libpng, GoogleTest, the CLI11
# headers, Qt) are given with -DMINGW_EXTRA_PREFIXES="a;b"; headers, libraries and CMake
# packages are looked for only there and in the MinGW system root, never in the host's
# /usr, whose glibc headers would break the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile() projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_EXTRA_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${MINGW_EXTRA_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The import libraries of DLLs are found before static archives otherwise.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a)

# The C++ runtime and winpthreads linked into every executable: a .exe then runs without
# libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest and gtest_discover_tests run the test programs through wine.
find_program(MINGW_WINE wine PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(MINGW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGW_WINE})
endif()
