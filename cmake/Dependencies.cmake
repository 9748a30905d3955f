# Every system package the build uses is found here, in one place.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# What `vt` links is static but for the C library: every shared library the
# loader maps and relocates before main() costs each command its start-up.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
# libcurl of HTTP and HTTPS only and fmt, built by scripts/linux-deps (Debian
# has both only shared; its libcurl brings some thirty more libraries), or for
# Windows with every other library by scripts/windows-deps.
if(WIN32)
  set(vt_deps_prefix ${VT_WINDOWS_DEPS})
  set(vt_deps_script scripts/windows-deps)
  # The sockets and the certificate store libcurl uses on Windows.
  set(vt_curl_system_libs ws2_32 crypt32 bcrypt advapi32)
else()
  set(VT_LINUX_DEPS "${PROJECT_SOURCE_DIR}/.deps/linux" CACHE PATH "Prefix of the libraries scripts/linux-deps builds")
  set(vt_deps_prefix ${VT_LINUX_DEPS})
  set(vt_deps_script "scripts/linux-deps (scripts/install-deps runs it)")
  set(vt_curl_system_libs)
endif()
find_library(VT_CURL_LIBRARY NAMES libcurl.a PATHS ${vt_deps_prefix}/lib NO_DEFAULT_PATH NO_CACHE)
if(NOT VT_CURL_LIBRARY)
  message(FATAL_ERROR "no static libcurl in ${vt_deps_prefix}: run ${vt_deps_script}")
endif()
add_library(curl_https_static STATIC IMPORTED)
set_target_properties(curl_https_static PROPERTIES
  IMPORTED_LOCATION ${VT_CURL_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${vt_deps_prefix}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ZLIB::ZLIB;Threads::Threads;${vt_curl_system_libs}")
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED PATHS ${vt_deps_prefix} NO_DEFAULT_PATH)
find_package(Boost 1.74 REQUIRED)
set(vt_library_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
# The archive's compression: libdeflate's level 6 takes well under half of
# zlib's CPU for no larger an archive. zlib stays for libcurl and the tests.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
set(CMAKE_FIND_LIBRARY_SUFFIXES ${vt_library_suffixes})
# Only the tests read archives back with libarchive, and only they use GoogleTest.
if(BUILD_TESTING)
  find_package(LibArchive REQUIRED)
  if(WIN32)
    # The static library (scripts/windows-deps): no dllimport, and its zlib.
    set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
    set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  endif()
  find_package(GTest REQUIRED)
endif()
if(VT_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()
