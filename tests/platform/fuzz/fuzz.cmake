# Fuzzing the ZIP reader the OpenSSH archive goes through, seeded with small archives of the
# install's layout.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZARN_FUZZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
zarn_fuzz_test(zip_fuzz
  TEST platform.zip_fuzz
  MAX_LEN 8192
  DICT ${CMAKE_CURRENT_LIST_DIR}/zip.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/archive/zip_libzip.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/openssh_release.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds
  DEPS PkgConfig::ZARN_FUZZ_LIBZIP)

# Fuzzing the reply-head reader, seeded with heads of plain, partial, redirected and 1xx answers.
zarn_fuzz_test(http_head_fuzz
  TEST platform.http_head_fuzz
  MAX_LEN 4096
  DICT ${CMAKE_CURRENT_LIST_DIR}/http_head.dict
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_head_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/http/http.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/http/http_head.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/http_head_seeds)
