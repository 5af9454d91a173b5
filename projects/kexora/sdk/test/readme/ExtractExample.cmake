# Cuts the SDK example out of the README: the fenced block between the lines "<!-- sdk-example begin -->" and
# "<!-- sdk-example end -->", without its fence lines.
#   cmake -DREADME=<README.md> -DOUTPUT=<file.c> -P ExtractExample.cmake
# Fails when the markers or the fence are missing; writes OUTPUT only when its text changes.
cmake_minimum_required(VERSION 3.20)

file(READ "${README}" text)
string(REPLACE "\r\n" "\n" text "${text}")
set(begin "<!-- sdk-example begin -->\n```c\n")
set(end "```\n<!-- sdk-example end -->")
string(FIND "${text}" "${begin}" first)
string(FIND "${text}" "${end}" last)
if(first EQUAL -1 OR last EQUAL -1)
  message(FATAL_ERROR "${README}: no fenced C block between the lines <!-- sdk-example begin --> and <!-- sdk-example end -->")
endif()
string(LENGTH "${begin}" begin_length)
math(EXPR start "${first} + ${begin_length}")
math(EXPR length "${last} - ${start}")
if(length LESS_EQUAL 0)
  message(FATAL_ERROR "${README}: the SDK example's end marker comes before its start")
endif()
string(SUBSTRING "${text}" ${start} ${length} example)
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL example)
  file(WRITE "${OUTPUT}" "${example}")
endif()
