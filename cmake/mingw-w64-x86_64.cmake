# Cross-compiling vt.exe for Windows x86-64 with Debian's mingw-w64 (posix
# thread model, for std::thread) against the static libraries that
# scripts/windows-deps builds. Nothing from the build machine's /usr/include
# or /usr/lib is searched: only the prefix and the mingw-w64 sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VT_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VT_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VT_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VT_MINGW_HOST}-windres)

if(NOT VT_WINDOWS_DEPS)
  if(DEFINED ENV{VT_WINDOWS_DEPS} AND NOT "$ENV{VT_WINDOWS_DEPS}" STREQUAL "")
    set(VT_WINDOWS_DEPS "$ENV{VT_WINDOWS_DEPS}")
  else()
    get_filename_component(VT_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../.deps/windows" ABSOLUTE)
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VT_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${VT_WINDOWS_DEPS} /usr/${VT_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: vt.exe must need no DLL beyond Windows' own.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config (RE2, utf8proc) reads the prefix's .pc files and no others.
set(ENV{PKG_CONFIG_LIBDIR} "${VT_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Debian's wine64 package keeps its loader outside PATH.
find_program(VT_WINE64 NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VT_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VT_WINE64})
endif()

# libstdc++, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
