# Fuzzing the manifest and file-list readers, seeded with records of the manifest tests.
zarn_fuzz_test(manifest_fuzz
  TEST download_manager.manifest_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/manifest.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manifest_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/download_manager/manifest.cpp
    ${PROJECT_SOURCE_DIR}/src/download_manager/manifest_packed.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds)
