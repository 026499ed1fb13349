# lean_test(NAME SOURCES ... DEPS ...): like acc_test, without acc_testsupport, whose
# link to acc_core would tie these programs to every module of the tree.
include_guard(GLOBAL)
function(lean_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ACC_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             ACC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ACC_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
