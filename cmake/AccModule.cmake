# acc_module(NAME DIR <folder> [RECURSE] [DEPS ...])
# One static library per source folder: the folder's .cpp files, found by glob so
# that adding a file needs no edit here. Include paths start at src/.
function(acc_module name)
  cmake_parse_arguments(M "RECURSE" "DIR" "DEPS" ${ARGN})
  set(glob GLOB)
  if(M_RECURSE)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${M_DIR}/*.cpp ${M_DIR}/*.h)
  # widgets/ and gui/ below the folder are modules of their own: the only ones that link Qt Widgets.
  list(FILTER srcs EXCLUDE REGEX "^${M_DIR}/(.+/)?(widgets|gui)/")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    # A folder with headers only (or none yet) is an interface library.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# acc_test(NAME SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
function(acc_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} acc_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # Programs under test are found through ACC_BIN_DIR (a list in ENVIRONMENT would be split apart).
  target_compile_definitions(${name} PRIVATE ACC_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
