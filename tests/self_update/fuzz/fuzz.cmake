# Fuzzing the readers of a self-update's files: the build stamp in a downloaded launcher's
# bytes, seeded with stamped and unstamped programs, and the marker beside a staged update,
# seeded with the markers of the staged-update tests.
zarn_fuzz_test(build_stamp_fuzz
  TEST self_update.build_stamp_fuzz
  MAX_LEN 8192
  DICT ${CMAKE_CURRENT_LIST_DIR}/stamp.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/build_stamp_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
    ${PROJECT_SOURCE_DIR}/src/self_update/build_stamp.cpp
  DEPS zarn_fuzz_platform_files
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/stamp_seeds)

zarn_fuzz_test(update_marker_fuzz
  TEST self_update.update_marker_fuzz
  MAX_LEN 1024
  DICT ${CMAKE_CURRENT_LIST_DIR}/marker.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_marker_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
    ${PROJECT_SOURCE_DIR}/src/self_update/update_marker.cpp
  DEPS zarn_fuzz_platform_files
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/marker_seeds)
