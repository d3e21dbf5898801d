# Fuzzing the readers of the web service's replies (error bodies, the game access grant, the SSH
# tunnel plans) and what the account fetch keeps of a reply, seeded with the replies of the
# account tests.
zarn_fuzz_test(web_reply_fuzz
  TEST web_api.reply_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/reply.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reply_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/web_api/api_error_response.cpp
    ${PROJECT_SOURCE_DIR}/src/web_api/tunnel_plan.cpp
    ${PROJECT_SOURCE_DIR}/src/web_api/sorted_members.cpp
    ${PROJECT_SOURCE_DIR}/src/web_api/reply_grants.cpp
    ${PROJECT_SOURCE_DIR}/src/web_api/account_grants.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/game_access_slot.cpp
    ${PROJECT_SOURCE_DIR}/src/play_verification/launch_authorization.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/game_access.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/ssh_field_checks.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/ssh_credentials.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds)
