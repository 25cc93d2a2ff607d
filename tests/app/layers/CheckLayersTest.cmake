# Runs the layer check over a small tree (low < mid < high) whose back-up includes are known, and
# fails unless exactly those are named and the check fails.
# Run as: cmake -DCHECK=<CheckLayers.cmake> -DTREE=<tree> -P CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -DLAYERS=low,mid,high -P ${CHECK}
                RESULT_VARIABLE rc ERROR_VARIABLE output OUTPUT_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")

if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes that run back up")
endif()
# Each row: a file and the include the check must name for it.
set(expected
    "low/Low.h includes \"app/prod/win32/running/mid/Mid.h\": mid/ lies above low/"
    "low/LowToo.h includes \"../high/High.h\": high/ lies above low/"
    "mid/Mid.h includes \"app/prod/win32/running/high/High.h\": high/ lies above mid/"
    "3 include(s) run back up")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not named: ${line}\noutput: ${output}")
  endif()
endforeach()
# Includes down, within a folder, into a folder outside the layers, or outside the program pass.
string(REGEX MATCHALL "lies above" faults "${output}")
list(LENGTH faults count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "expected 3 faults, got ${count}\noutput: ${output}")
endif()
