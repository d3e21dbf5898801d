# Fuzzing the reader of the game-access refresh reply, seeded with the replies of the refresh
# tests.
zarn_fuzz_test(game_access_refresh_fuzz
  TEST ssh_tunnel.refresh_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/refresh.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/refresh_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/ssh_tunnel/game_access_reply.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/game_access.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/ssh_field_checks.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds)
