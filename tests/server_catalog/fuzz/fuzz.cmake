# Fuzzing the PE resource reader and the catalog decoder, built and run like the config.ini
# fuzz run: g++ with sanitizers and comparison tracing, libFuzzer's runtime from Debian.
file(GLOB zarn_libfuzzer_candidates
     /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
if(NOT zarn_libfuzzer_candidates)
  message(STATUS "libFuzzer runtime not found: the server catalog fuzz run is not registered")
  return()
endif()
list(GET zarn_libfuzzer_candidates 0 zarn_libfuzzer)

set(zarn_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all
    -fsanitize-coverage=trace-cmp -fno-omit-frame-pointer -g -O1)
add_executable(server_catalog_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/catalog_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/pe_image.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/pe_resources.cpp
  ${PROJECT_SOURCE_DIR}/src/server_catalog/server_catalog.cpp
  ${PROJECT_SOURCE_DIR}/src/config/ini_text.cpp
  ${PROJECT_SOURCE_DIR}/src/config/config_file.cpp)
target_include_directories(server_catalog_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(server_catalog_fuzz PRIVATE ${zarn_fuzz_flags})
target_link_options(server_catalog_fuzz PRIVATE -fsanitize=address,undefined)
target_link_libraries(server_catalog_fuzz PRIVATE zarn_build_flags zarn_common zarn_platform_files ${zarn_libfuzzer})

# Seeds: the DLL fixtures and the JSON catalog. A crash, a hang or a sanitizer report fails
# the test and leaves the input under fuzz-artifacts/.
set(zarn_fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/catalog-fuzz-corpus)
file(MAKE_DIRECTORY ${zarn_fuzz_corpus} ${CMAKE_CURRENT_BINARY_DIR}/catalog-fuzz-artifacts)
add_custom_target(server_catalog_fuzz_seeds ALL
  COMMAND ${CMAKE_COMMAND} -E copy ${DLL_FIXTURES}/good64/dinput8.dll ${zarn_fuzz_corpus}/good64.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${DLL_FIXTURES}/good32/dinput8.dll ${zarn_fuzz_corpus}/good32.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${FIXTURE_SOURCES}/catalog.json ${zarn_fuzz_corpus}/catalog.json
  DEPENDS server_catalog_dll_fixtures)
add_test(NAME server_catalog.fuzz
  COMMAND server_catalog_fuzz -max_total_time=5 -timeout=5 -rss_limit_mb=2048 -use_value_profile=1
          -max_len=8192 -print_final_stats=1
          -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/catalog-fuzz-artifacts/
          ${zarn_fuzz_corpus})
set_tests_properties(server_catalog.fuzz PROPERTIES TIMEOUT 120)
