# Fuzzing the config.ini reader and both rewrites, seeded with the golden files.
zarn_fuzz_test(config_ini_fuzz
  TEST config.ini_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/ini.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/config/ini_text.cpp
    ${PROJECT_SOURCE_DIR}/src/config/game_config.cpp
    ${PROJECT_SOURCE_DIR}/src/config/config_rewrite.cpp
    ${PROJECT_SOURCE_DIR}/src/config/config_file.cpp
  DEPS zarn_fuzz_platform_files
  SEEDS ${PROJECT_SOURCE_DIR}/tests/config/golden)
