# Read by CTest after the tests of dravinkel_core_test are listed. A crash report writes its dumps through the
# system's debug help, which under Wine takes from seconds to a few minutes per report on a loaded machine: the
# tests that make reports get three times the suite's limit, so that a slower machine does not time them out.
foreach(test IN LISTS dravinkel_core_test_TESTS)
  if(test MATCHES "^(CrashReport|DeadlockDetector|ExceptionFilter)[./]|^Startup\\.ShutDownWhileMainRuns")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 900)
  endif()
endforeach()
