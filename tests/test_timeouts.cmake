# brelvo_test_property(<test> <property> <value>): a property of one test,
# such as a time-out of its own or its labels (a list). The tests' names are known
# only once gtest_discover_tests has listed them at build time, so the
# setting goes to a file of the folder that ctest reads after those lists.
function(brelvo_test_property test property value)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_properties.cmake)
  get_property(listed DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(NOT "${file}" IN_LIST listed)
    file(WRITE ${file} "")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
  file(APPEND ${file} "set_tests_properties([==[${test}]==] PROPERTIES ${property} [==[${value}]==])\n")
endfunction()

# brelvo_test_timeout(<test> <seconds>): a time-out of its own for one long
# test, in place of the suite's default.
function(brelvo_test_timeout test seconds)
  brelvo_test_property(${test} TIMEOUT ${seconds})
endfunction()
