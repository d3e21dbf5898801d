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

# Fuzzing the upload's daily state file and the uploaded markers in a crash_reports folder,
# seeded with the states and markers of today, an earlier day and of no sense.
zarn_fuzz_test(upload_state_fuzz
  TEST crash_upload.state_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/state.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_state_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
    ${PROJECT_SOURCE_DIR}/src/crash_upload/daily_cap.cpp
    ${PROJECT_SOURCE_DIR}/src/crash_upload/upload_markers.cpp
    ${PROJECT_SOURCE_DIR}/src/crash_upload/report_json.cpp
    ${PROJECT_SOURCE_DIR}/src/crash_upload/report_paths.cpp
  DEPS zarn_fuzz_platform_files
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/state_seeds)
