# Read by CTest after the tests of kexora_backupservice_test are listed. A backup's first COM call (the shadow-copy
# requester's) can take minutes under Wine on a loaded machine, and the tests that run backups wait up to ten
# minutes for the states they look for: they get three times the suite's limit.
foreach(test IN LISTS kexora_backupservice_test_TESTS)
  if(test MATCHES "^(CBackupServiceWorkerTest|CFailedRunTest|BackupServiceProgram)\\.")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 900)
  endif()
endforeach()
