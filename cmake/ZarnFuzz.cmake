# Fuzz runs: the fuzz preset builds nothing but the fuzz targets and the sources they read, with
# clang 19 and libFuzzer's edge coverage, AddressSanitizer and UndefinedBehaviorSanitizer; the
# rest of the project stays on g++.
#
#   zarn_fuzz_test(<target> TEST <test name> MAX_LEN <bytes> SOURCES <files...>
#                  [DICT <file>] [SEEDS <dirs...>] [DEPS <libraries...>])
#
# Registers a short run from the seeds as a test; a crash, a hang (-timeout), a leak or a
# sanitizer report fails it and leaves the input under <target>-artifacts/. Seeds come from SEEDS
# and from <target>-corpus/, which the caller may fill and where new inputs are kept. Outside the
# fuzz preset the call does nothing. A new reader's target is one more tests/<folder>/fuzz/fuzz.cmake
# (with its .cpp, seeds and dictionary); nothing here lists the targets.
option(ZARN_FUZZ "Build only the fuzz targets (clang with libFuzzer)" OFF)

function(zarn_fuzz_test target)
  if(NOT ZARN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(FUZZ "" "TEST;MAX_LEN;DICT" "SOURCES;SEEDS;DEPS" ${ARGN})
  add_executable(${target} ${FUZZ_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE zarn_build_flags zarn_common ${FUZZ_DEPS})

  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${target}-corpus)
  set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/${target}-artifacts)
  file(MAKE_DIRECTORY ${corpus} ${artifacts})
  set(dict)
  if(FUZZ_DICT)
    set(dict -dict=${FUZZ_DICT})
  endif()
  add_test(NAME ${FUZZ_TEST}
    COMMAND ${target} -max_total_time=3 -timeout=5 -rss_limit_mb=2048 -max_len=${FUZZ_MAX_LEN}
            -print_final_stats=1 -artifact_prefix=${artifacts}/ ${dict} ${corpus} ${FUZZ_SEEDS})
  set_tests_properties(${FUZZ_TEST} PROPERTIES TIMEOUT 120 LABELS fuzz)
  # One line per target for bench/fuzz_all.sh: target, maximum length, dictionary, corpus, seeds.
  list(JOIN FUZZ_SEEDS " " seeds)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt
       "${CMAKE_CURRENT_BINARY_DIR}/${target}\t${FUZZ_MAX_LEN}\t${FUZZ_DICT}\t${corpus}\t${seeds}\n")
endfunction()

# The fuzz preset's whole build: the shared building blocks and every tests/<folder>/fuzz.
macro(zarn_fuzz_build)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address,undefined)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(Threads REQUIRED)
  enable_testing()
  add_subdirectory(src/common EXCLUDE_FROM_ALL)
  # The file services the readers' own modules write through, without the rest of the platform.
  add_library(zarn_fuzz_platform_files STATIC EXCLUDE_FROM_ALL
    ${PROJECT_SOURCE_DIR}/src/platform/linux/files.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/file_writes.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/memory.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/path_text.cpp)
  target_include_directories(zarn_fuzz_platform_files PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zarn_fuzz_platform_files PUBLIC zarn_build_flags zarn_common)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
  file(GLOB zarn_fuzz_lists ${PROJECT_SOURCE_DIR}/tests/*/fuzz/fuzz.cmake
       ${PROJECT_SOURCE_DIR}/tests/*/*/fuzz/fuzz.cmake)
  foreach(list IN LISTS zarn_fuzz_lists)
    include(${list})
  endforeach()
endmacro()
