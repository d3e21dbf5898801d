# Fuzzing the config.ini reader and rewriter. The code is built with g++ (AddressSanitizer,
# UndefinedBehaviorSanitizer and comparison tracing for feedback) and driven by libFuzzer's
# runtime from Debian's libclang-rt-14-dev; clang itself is not needed, and could not build
# this code anyway: clang 14 lacks what libstdc++'s std::expected asks of the compiler.
file(GLOB zarn_libfuzzer_candidates
     /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
if(NOT zarn_libfuzzer_candidates)
  message(STATUS "libFuzzer runtime not found: the config.ini fuzz run is not registered")
  return()
endif()
list(GET zarn_libfuzzer_candidates 0 zarn_libfuzzer)

set(zarn_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all
    -fsanitize-coverage=trace-cmp -fno-omit-frame-pointer -g -O1)
add_executable(config_ini_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/ini_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/config/ini_text.cpp
  ${PROJECT_SOURCE_DIR}/src/config/game_config.cpp
  ${PROJECT_SOURCE_DIR}/src/config/config_rewrite.cpp
  ${PROJECT_SOURCE_DIR}/src/config/config_file.cpp)
target_include_directories(config_ini_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(config_ini_fuzz PRIVATE ${zarn_fuzz_flags})
target_link_options(config_ini_fuzz PRIVATE -fsanitize=address,undefined)
target_link_libraries(config_ini_fuzz PRIVATE zarn_build_flags zarn_common zarn_platform_files ${zarn_libfuzzer})

# A short run over the golden files as seeds; a crash, a hang (-timeout) or a sanitizer report
# fails the test and leaves the input under fuzz-artifacts/.
set(zarn_fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus)
file(MAKE_DIRECTORY ${zarn_fuzz_corpus} ${CMAKE_CURRENT_BINARY_DIR}/fuzz-artifacts)
add_test(NAME config.ini_fuzz
  COMMAND config_ini_fuzz -max_total_time=5 -timeout=5 -rss_limit_mb=2048 -use_value_profile=1
          -max_len=4096 -print_final_stats=1
          -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz-artifacts/
          ${zarn_fuzz_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/golden)
set_tests_properties(config.ini_fuzz PROPERTIES TIMEOUT 120)
