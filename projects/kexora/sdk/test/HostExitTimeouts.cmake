# Read by CTest after the tests of kexora_sdk_test are listed. The hosts that return from main run 240 times, six at
# once, each with a connection, a secure channel and a cache check per session: on a loaded machine that takes many
# minutes, so the test gets a limit of its own.
foreach(test IN LISTS kexora_sdk_test_TESTS)
  if(test MATCHES "^SdkLibraryHost\\.EveryHostThatReturnsFromMain")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 2400)
  endif()
endforeach()
