# Fuzzing argument decoding as a bridge call arrives, seeded with posted calls.
zarn_fuzz_test(command_args_fuzz
  TEST command.args_fuzz
  MAX_LEN 2048
  DICT ${CMAKE_CURRENT_LIST_DIR}/args.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/args_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/command/args.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/bridge/page_message.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds)
