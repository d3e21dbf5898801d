# Fuzzing the tunnel's frame and acknowledgement readers, seeded with accepted and refused acks.
find_package(OpenSSL 3 REQUIRED)
zarn_fuzz_test(tunnel_protocol_fuzz
  TEST tunnel.protocol_fuzz
  MAX_LEN 256
  DICT ${CMAKE_CURRENT_LIST_DIR}/protocol.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/protocol/frame.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/protocol/messages.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/protocol/ticket_digest.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds
  DEPS OpenSSL::Crypto)
