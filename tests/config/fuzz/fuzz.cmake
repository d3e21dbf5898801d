# Fuzzing the config.ini reader and rewriter, seeded with the golden files.
zarn_fuzz_test(config_ini_fuzz
  TEST config.ini_fuzz
  MAX_LEN 4096
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/config/ini_text.cpp
    ${PROJECT_SOURCE_DIR}/src/config/game_config.cpp
    ${PROJECT_SOURCE_DIR}/src/config/config_rewrite.cpp
    ${PROJECT_SOURCE_DIR}/src/config/config_file.cpp
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/golden)
