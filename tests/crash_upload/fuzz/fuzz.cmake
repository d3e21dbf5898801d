# Fuzzing crash.json and the names the crash-report scan meets, seeded with the reports of the
# crash upload tests.
zarn_fuzz_test(crash_report_fuzz
  TEST crash_upload.report_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/crash.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/crash_upload/report_json.cpp
    ${PROJECT_SOURCE_DIR}/src/crash_upload/report_paths.cpp
  DEPS zarn_fuzz_platform_files
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds)
