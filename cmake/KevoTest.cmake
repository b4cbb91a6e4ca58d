include(GoogleTest)

# kevo_test(NAME <binary> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary, registered with ctest test by test.
function(kevo_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} kevo_test_util GTest::gmock
                        GTest::gtest_main Threads::Threads)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                               ${CMAKE_BINARY_DIR}/tests)
  # Under the sanitizers the leak checker passes over what the system's font and bus libraries
  # keep for good (tests/lsan.supp), whichever of the program's libraries made them load: a test
  # binary need not link the graphics font code that names them for the program itself. The
  # list of suppressions used is not printed: tests read what the program writes to stderr.
  set(environment "")
  if(KEVO_SANITIZE)
    set(environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES TIMEOUT 600 ${environment})
endfunction()
