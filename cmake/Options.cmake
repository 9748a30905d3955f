# Compiler settings shared by every target, as interface targets so each
# module opts in through target_link_libraries.
option(VT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VT_FUZZ "ASan + UBSan with coverage hooks, and the libFuzzer targets in fuzz/ (clang; the local-sanitize and fuzz presets)" OFF)
option(VT_TSAN "Build with ThreadSanitizer (the local-tsan preset)" OFF)
if(VT_TSAN AND (VT_SANITIZE OR VT_FUZZ))
  message(FATAL_ERROR "VT_TSAN cannot be combined with VT_SANITIZE or VT_FUZZ")
endif()
option(VT_BUILD_BENCH "Build the benchmarks in bench/" ON)

add_library(vt_standard_warnings INTERFACE)
target_compile_options(vt_standard_warnings INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 reports a false -Wrestrict inside libstdc++ for `"literal" + std::string`
# at -O2 (GCC bug 105329); it says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(vt_standard_warnings INTERFACE -Wno-restrict)
endif()

add_library(vt_sanitizers INTERFACE)
if(VT_FUZZ)
  # Coverage hooks in every library; libFuzzer's main goes into the fuzz targets only.
  target_compile_options(vt_sanitizers INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vt_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(VT_TSAN)
  target_compile_options(vt_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vt_sanitizers INTERFACE -fsanitize=thread)
elseif(VT_SANITIZE)
  target_compile_options(vt_sanitizers INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vt_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

if(WIN32)
  # Windows 10 and later (virtual-terminal consoles); std::min and std::max
  # unharmed by windows.h.
  add_compile_definitions(_WIN32_WINNT=0x0A00 NOMINMAX)
endif()

# Start-up time is dominated by shared-library loading: link only what is used.
add_link_options(-Wl,--as-needed)
