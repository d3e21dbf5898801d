# Fuzzing the PE resource reader and the catalog decoder, seeded with two of the DLL fixtures and
# the JSON catalog.
zarn_fuzz_test(server_catalog_fuzz
  TEST server_catalog.fuzz
  MAX_LEN 8192
  DICT ${CMAKE_CURRENT_LIST_DIR}/catalog.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalog_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/pe_image.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/pe_resources.cpp
    ${PROJECT_SOURCE_DIR}/src/server_catalog/server_catalog.cpp
    ${PROJECT_SOURCE_DIR}/src/config/ini_text.cpp
    ${PROJECT_SOURCE_DIR}/src/config/config_file.cpp
  DEPS zarn_fuzz_platform_files
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds)

# Fuzzing the two readers of a game server's hello, seeded with valid and refused hellos.
zarn_fuzz_test(hello_fuzz
  TEST server_catalog.hello_fuzz
  MAX_LEN 128
  DICT ${CMAKE_CURRENT_LIST_DIR}/hello.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hello_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/server_catalog/hello_probe.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/net/timed_tcp_asio.cpp
    ${PROJECT_SOURCE_DIR}/src/ssh_tunnel/game_access_probe.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/probe_socket.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/ssh_field_checks.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/hello_seeds)
