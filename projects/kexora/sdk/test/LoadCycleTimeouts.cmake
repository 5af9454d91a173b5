# Read by CTest after the tests of kexora_sdk_test are listed. The load and unload cycles open and close three
# sessions in each of their loads (up to 100), each through a connection, a secure channel and a cache check: on a
# loaded machine that takes several minutes, so the test gets four times the suite's limit.
foreach(test IN LISTS kexora_sdk_test_TESTS)
  if(test MATCHES "^SdkLibraryHost\\.RepeatedLoadUse")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 1200)
  endif()
endforeach()
