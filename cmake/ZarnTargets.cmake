# Shared compile settings for every target of the project.
add_library(zarn_build_flags INTERFACE)
target_compile_options(zarn_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(zarn_build_flags INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(ZARN_TEST_BUILD)
  target_compile_definitions(zarn_build_flags INTERFACE ZARN_TEST_BUILD=1)
endif()
if(ZARN_SANITIZE)
  target_compile_options(zarn_build_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zarn_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# zarn_module(<name> SOURCES ... [DEPS ...]) declares the static library of one subsystem folder.
function(zarn_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC zarn_build_flags ${ARG_DEPS})
endfunction()

# zarn_test(<name> SOURCES ... [DEPS ...] [LABEL <label>]) declares one GoogleTest executable
# registered with CTest; its tests carry the label given.
function(zarn_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zarn_build_flags zarn_test_support ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  set(properties TIMEOUT 120)
  if(ARG_LABEL)
    list(APPEND properties LABELS ${ARG_LABEL})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
