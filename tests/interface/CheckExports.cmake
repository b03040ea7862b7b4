# Fails unless the library's dynamic symbol table defines exactly the exports of
# EXPORTS (src/interface/exports.txt), or when the library holds the test
# builds' fault-injection switches.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportList.cmake)
tintora_read_exports(${EXPORTS} exports)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][TtDdBbRrWwVvu] [^\n]+" lines "${out}")
set(found)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t][A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected ${exports_NAMES})
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found:    ${found}\n  expected: ${expected}")
endif()

# The fault-injection switches belong to the test builds only.
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE all RESULT_VARIABLE rc)
if(rc EQUAL 0 AND all MATCHES "FailAllocationAt|FailSpareAllocations|LiveBlocks|AllocationCount|SetSmallestBandBytes")
  message(FATAL_ERROR "the shipped library carries the fault-injection switches")
endif()
