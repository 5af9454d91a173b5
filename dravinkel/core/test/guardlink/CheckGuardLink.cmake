# cmake -DNM=<nm> -DFILES=<image>,<image>... -P CheckGuardLink.cmake
# Each image must carry the framework's guard for function-local statics (its private counter) and none of the
# C++ run time's (whose object brings its own private mutex and condition), and the framework's storage of
# thread-local variables (its private counter: the object defines the only entry point the compiler calls, so the
# run time's own cannot be linked beside it).
string(REPLACE "," ";" FILES "${FILES}")
set(failed FALSE)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${file}")
  endif()
  if(NOT symbols MATCHES "g_nInitialisations")
    message("${file}: the framework's guard for function-local statics is not linked")
    set(failed TRUE)
  elseif(symbols MATCHES "get_static_mutex|fake_mutex")
    message("${file}: the C++ run time's guard for function-local statics is linked")
    set(failed TRUE)
  elseif(NOT symbols MATCHES "g_nEmulatedThreadLocalThreads")
    message("${file}: the framework's storage of thread-local variables is not linked")
    set(failed TRUE)
  else()
    message("${file}: the framework's guard and thread-local storage")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "an image does not use the framework's guard or thread-local storage")
endif()
