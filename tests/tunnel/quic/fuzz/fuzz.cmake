# Fuzzing what the tunnel reads of a gateway: its certificate, seeded with certificates of the
# key types a gateway may hold, and the frames of its streams with the acknowledgements in them,
# seeded with accepted, refused and cut-short acknowledgements.
find_package(OpenSSL 3 REQUIRED)
zarn_fuzz_test(gateway_certificate_fuzz
  TEST tunnel.gateway_certificate_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/cert.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gateway_certificate_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/quic/pinned_spki_verifier.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/crypto/tunnel_crypto_openssl.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/crypto/digest_openssl.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/cert_seeds
  DEPS OpenSSL::Crypto)

zarn_fuzz_test(tunnel_stream_fuzz
  TEST tunnel.stream_fuzz
  MAX_LEN 2400
  DICT ${CMAKE_CURRENT_LIST_DIR}/stream.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tunnel_stream_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/quic/tunnel_frame.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/manager/tunnel_error.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/protocol/frame.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/protocol/messages.cpp
    ${PROJECT_SOURCE_DIR}/src/tunnel/protocol/ticket_digest.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/stream_seeds
  DEPS OpenSSL::Crypto)
