# Fuzzing the readers of the verification provider's replies (Base64, ISO-8601, identifiers,
# expiry) and of the gateway lease, decrypted and encrypted, seeded with the leases, sealed
# leases and timestamps of the verification tests. Sealing needs the lease crypto on OpenSSL.
find_package(OpenSSL 3 REQUIRED)
zarn_fuzz_test(lease_fuzz
  TEST verification.lease_fuzz
  MAX_LEN 4200
  DICT ${CMAKE_CURRENT_LIST_DIR}/lease.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lease_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/verification/strict_base64.cpp
    ${PROJECT_SOURCE_DIR}/src/verification/provider_replies.cpp
    ${PROJECT_SOURCE_DIR}/src/verification/lease_fields.cpp
    ${PROJECT_SOURCE_DIR}/src/verification/gateway_lease_wire.cpp
    ${PROJECT_SOURCE_DIR}/src/verification/gateway_lease.cpp
    ${PROJECT_SOURCE_DIR}/src/verification/lease_decryption.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/crypto/lease_crypto_openssl.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/ssh_field_checks.cpp
    ${PROJECT_SOURCE_DIR}/src/access_grants/ssh_credentials.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/verification/lease_sealer.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds
  DEPS OpenSSL::Crypto)
if(TARGET lease_fuzz)
  target_include_directories(lease_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
endif()
