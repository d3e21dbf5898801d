# Shared compile settings for every target of the project.
add_library(zarn_build_flags INTERFACE)
target_compile_options(zarn_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(zarn_build_flags INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(ZARN_TEST_BUILD)
  target_compile_definitions(zarn_build_flags INTERFACE ZARN_TEST_BUILD=1)
endif()
option(ZARN_WARNINGS_AS_ERRORS "Stop the build at any warning" OFF)
if(ZARN_WARNINGS_AS_ERRORS)
  target_compile_options(zarn_build_flags INTERFACE -Werror)
endif()
# The launcher's own sources also keep to these; third-party headers come in as system headers.
add_library(zarn_strict_warnings INTERFACE)
target_compile_options(zarn_strict_warnings INTERFACE
  -Wshadow -Wconversion -Wsign-conversion -Wnull-dereference)
# Compiled together, every source is an included file, which this warning takes for a header.
if(CMAKE_UNITY_BUILD)
  target_compile_options(zarn_build_flags INTERFACE -Wno-subobject-linkage)
endif()
if(ZARN_SANITIZE)
  target_compile_options(zarn_build_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zarn_build_flags INTERFACE -fsanitize=address,undefined)
  # The shell's executables export every symbol (GTK's module loader asks for it), so libraries
  # built without RTTI, JavaScriptCore among them, would otherwise call our instrumented copies of
  # the standard library's inline functions, whose vptr check cannot tell their objects from
  # corrupt ones. Hidden, those copies serve our code only, where every check stays.
  target_compile_options(zarn_build_flags INTERFACE -fvisibility-inlines-hidden)
endif()

# zarn_module(<name> SOURCES ... [DEPS ...]) declares the static library of one subsystem folder.
function(zarn_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC zarn_build_flags ${ARG_DEPS} PRIVATE zarn_strict_warnings)
endfunction()

# zarn_test(<name> SOURCES ... [DEPS ...] [LABEL <label>] [SWITCH_VARIANT]) declares one GoogleTest
# executable registered with CTest; its tests carry the label given. SWITCH_VARIANT adds
# <name>_switch_on, the same compiled tests linked with the play-verification switch on, whose
# tests carry the label verification-switch.
function(zarn_test name)
  cmake_parse_arguments(ARG "SWITCH_VARIANT" "LABEL" "SOURCES;DEPS" ${ARGN})
  set(properties TIMEOUT 120)
  if(ARG_LABEL)
    list(APPEND properties LABELS ${ARG_LABEL})
  endif()
  if(NOT ARG_SWITCH_VARIANT)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zarn_build_flags zarn_test_support ${ARG_DEPS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    return()
  endif()
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_link_libraries(${name}_objects PUBLIC zarn_build_flags zarn_test_support ${ARG_DEPS} GTest::gtest)
  add_executable(${name})
  add_executable(${name}_switch_on)
  set_target_properties(${name}_switch_on PROPERTIES ZARN_VERIFICATION_SWITCH ON)
  foreach(target IN ITEMS ${name} ${name}_switch_on)
    target_link_libraries(${target} PRIVATE ${name}_objects GTest::gtest_main)
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  gtest_discover_tests(${name}_switch_on DISCOVERY_TIMEOUT 60 TEST_SUFFIX .switch_on
    PROPERTIES TIMEOUT 120 LABELS verification-switch)
endfunction()
