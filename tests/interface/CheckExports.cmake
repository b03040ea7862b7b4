# Fails unless the library's dynamic symbol table defines exactly the fifteen exports.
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
set(expected SetDecryptionKey TTRApplyPresetCorrection TTRDoImageOperation TTRDoImageOperationPreview
  TTRDoRepeatedImageOperation TTRExtractImageColor TTRExtractImageRegionsColor TTRGetCurve
  TTRGetLastProcessing TTRIsRepeatedOperationAvailable TTRLoadLastProcessing TTRSaveLastProcessing
  TTRSetCurve TTRSetLastProcessing TTRSetPresetFile)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
