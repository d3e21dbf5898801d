# Fuzzing the strict JSON reader, seeded with JSON records of the other tests.
zarn_fuzz_test(json_fuzz
  TEST common.json_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/json.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds)
