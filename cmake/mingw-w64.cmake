# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for std::thread).
# Test programs run under wine64 through the emulator; VL_WINDOWS_DEPS names the prefix that
# tools/windows-deps.sh prints, where the libraries are searched (and nowhere on the build machine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(VL_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${VL_WINDOWS_DEPS})
    set(ENV{PKG_CONFIG_LIBDIR} ${VL_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only, the system's (-lpthread) included.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# One program file each, with no DLL of the compiler's beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(VL_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VL_WINE64 NAMES wine64)
if(VL_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VL_WINE64})
endif()
# Static libraries bring the libraries they need themselves only with pkg-config's --static.
set(PKG_CONFIG_ARGN --static)
