# Fuzzing the PE resource reader and the catalog decoder, seeded with the DLL fixtures and the
# JSON catalog.
zarn_fuzz_test(server_catalog_fuzz
  TEST server_catalog.fuzz
  MAX_LEN 8192
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalog_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/pe_image.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/pe_resources.cpp
    ${PROJECT_SOURCE_DIR}/src/server_catalog/server_catalog.cpp
    ${PROJECT_SOURCE_DIR}/src/config/ini_text.cpp
    ${PROJECT_SOURCE_DIR}/src/config/config_file.cpp)
if(TARGET server_catalog_fuzz)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/server_catalog_fuzz-corpus)
  add_custom_target(server_catalog_fuzz_seeds ALL
    COMMAND ${CMAKE_COMMAND} -E copy ${DLL_FIXTURES}/good64/dinput8.dll ${corpus}/good64.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${DLL_FIXTURES}/good32/dinput8.dll ${corpus}/good32.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${FIXTURE_SOURCES}/catalog.json ${corpus}/catalog.json
    DEPENDS server_catalog_dll_fixtures)
endif()
