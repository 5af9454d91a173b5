# Build conventions shared by every target: Windows x64, static run time, no fast-math.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-strict-aliasing -msse2)
add_link_options(-static -static-libgcc -static-libstdc++)

# dvk_library(<target> SOURCES <files...> [DEPS <targets...>])
# One static library per framework folder; the repository root is the include root.
function(dvk_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${A_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  endif()
endfunction()

# dvk_test(<target> SOURCES <files...> DEPS <targets...>)
# One GoogleTest program per library, run under Wine through CTest.
function(dvk_test target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test passes only when its program prints GoogleTest's closing pass line for the one test it ran, ends with code
  # 0 and leaves no crash report of Wine's in its output: under Wine a program that crashes can still exit with code 0,
  # and one that prints the line can still crash or fail in its shut-down. With a pass line CTest ignores the exit
  # code, so the launcher names a code other than 0 in a line of its own, worded as none of its other lines (a start it
  # tries again is no verdict). The crash report is Wine's line or its debugger's, whichever reached the output. A
  # regular expression's "." also matches a line end: each alternative keeps to one line. A skipped test prints
  # "[  SKIPPED ]", which the discovery step's own rule reports as skipped.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${DVK_WINE_RUN};--exit-line")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
      FAIL_REGULAR_EXPRESSION "wine-run: ended with code |wine: Unhandled |Unhandled exception: [^\n]* in [0-9]+-bit code")
endfunction()

# dvk_area(<target> [DEPS <targets...>] [TEST_DEPS <targets...>])
# A framework folder: every .cpp under source/ (platform/ included) makes the library, every .cpp under test/
# makes its test program <target>_test. A folder with headers only becomes an interface library.
function(dvk_area target)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/source/*.c)
  if(srcs)
    dvk_library(${target} SOURCES ${srcs} DEPS ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    if(A_DEPS)
      target_link_libraries(${target} INTERFACE ${A_DEPS})
    endif()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*.cpp)
  if(tests)
    dvk_test(${target}_test SOURCES ${tests} DEPS ${target} ${A_TEST_DEPS})
  endif()
endfunction()

# dvk_framework_module(<target>)
# The module (a program or a library) starts the framework from its thread-local-storage callback before any static
# initialiser and shuts it down at its end: a program after its main returns (main is routed through the
# framework's wrapper), a library at its process detach (its DllMain runs inside the framework's entry).
function(dvk_framework_module target)
  get_target_property(type ${target} TYPE)
  target_link_libraries(${target} PRIVATE dravinkel_core dravinkel_log)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(gui ${target} WIN32_EXECUTABLE)
    if(gui)
      set(entry DvkWindowsProgramEntry)
    else()
      set(entry DvkProgramEntry)
    endif()
    target_link_options(${target} PRIVATE -Wl,--wrap=main -Wl,-u,${entry} -Wl,-e,${entry})
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,-u,DvkLibraryEntry -Wl,-e,DvkLibraryEntry)
  else()
    message(FATAL_ERROR "dvk_framework_module: ${target} is neither a program nor a library")
  endif()
endfunction()

# dvk_translations(<target> LANGUAGES <folder> NAME <name>)
# A program's languages: tools/hclwriter compiles every language folder under <folder> (one per translation id,
# 0x0809 the base) into ".hcl" files, packs them into the program's embedded file system under "Translations" and
# generates <name>.h (the translation-id table and one constant per key) with <name>.cpp; <target> is the library
# that holds them. Nothing generated is committed.
function(dvk_translations target)
  cmake_parse_arguments(A "" "LANGUAGES;NAME" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${A_LANGUAGES}/*.ir)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(OUTPUT ${out}/${A_NAME}.h ${out}/${A_NAME}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:hclwriter> Z:${A_LANGUAGES} Z:${out} ${A_NAME}
    DEPENDS hclwriter ${sources}
    COMMENT "Compiling the languages of ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${A_NAME}.cpp)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC xrcc)
endfunction()
