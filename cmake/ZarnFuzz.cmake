# Fuzz runs: the code under test is built with g++ (AddressSanitizer, UndefinedBehaviorSanitizer and
# comparison tracing for feedback) and driven by libFuzzer's runtime from Debian's libclang-rt-14-dev;
# clang itself is not needed, and could not build this code anyway: clang 14 lacks what libstdc++'s
# std::expected asks of the compiler.
#
#   zarn_fuzz_test(<target> TEST <test name> MAX_LEN <bytes> SOURCES <files...> [SEEDS <dirs...>])
#
# Registers a short run as a test; a crash, a hang (-timeout) or a sanitizer report fails it and
# leaves the input under <target>-artifacts/. Seeds come from SEEDS and from <target>-corpus/, which
# the caller may fill. Without the runtime nothing is registered and <target> does not exist.
function(zarn_fuzz_test target)
  cmake_parse_arguments(FUZZ "" "TEST;MAX_LEN" "SOURCES;SEEDS" ${ARGN})
  file(GLOB candidates /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT candidates)
    message(STATUS "libFuzzer runtime not found: the fuzz run ${FUZZ_TEST} is not registered")
    return()
  endif()
  list(GET candidates 0 libfuzzer)

  add_executable(${target} ${FUZZ_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fsanitize-coverage=trace-cmp -fno-omit-frame-pointer -g -O1)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${target} PRIVATE zarn_build_flags zarn_common zarn_platform_files ${libfuzzer})

  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${target}-corpus)
  set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/${target}-artifacts)
  file(MAKE_DIRECTORY ${corpus} ${artifacts})
  add_test(NAME ${FUZZ_TEST}
    COMMAND ${target} -max_total_time=5 -timeout=5 -rss_limit_mb=2048 -use_value_profile=1
            -max_len=${FUZZ_MAX_LEN} -print_final_stats=1 -artifact_prefix=${artifacts}/
            ${corpus} ${FUZZ_SEEDS})
  set_tests_properties(${FUZZ_TEST} PROPERTIES TIMEOUT 120)
endfunction()
