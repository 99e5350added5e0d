# Cross-compiles tarnwick for Windows x86-64 with Debian's mingw-w64 (the posix
# thread flavour: GCC 12's win32 flavour has no std::thread).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#         -DTARNWICK_PCRE_PREFIX=$(scripts/build-pcre-windows)
#
# TARNWICK_PCRE_PREFIX is where scripts/build-pcre-windows installed the static
# 16-bit PCRE for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNWICK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNWICK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW_TRIPLET}-windres)

# The toolchain file is read again for every try-compile project: pass the
# PCRE prefix on to them.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNWICK_PCRE_PREFIX)
if(NOT TARNWICK_PCRE_PREFIX AND DEFINED ENV{TARNWICK_PCRE_PREFIX})
  set(TARNWICK_PCRE_PREFIX $ENV{TARNWICK_PCRE_PREFIX})
endif()

# Headers and libraries come from the mingw sysroot and the PCRE prefix only,
# never from the Linux system; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_MINGW_TRIPLET} ${TARNWICK_PCRE_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without this, pkg-config answers with the Linux libpcre16.
if(TARNWICK_PCRE_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${TARNWICK_PCRE_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# One .exe that needs no DLL beside it: libstdc++, libgcc and winpthread are
# linked in (with only -static-libstdc++ -static-libgcc it would still need
# libwinpthread-1.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
