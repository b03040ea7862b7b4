# Fails unless objdump shows exactly the exports of tintora.dll at their
# ordinals (the fifteen classic ones at 1..15, the engine functions after
# them), under their undecorated names, and imports from system DLLs
# only (no libgcc, libstdc++ or winpthread DLL to ship alongside).
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

set(expected
  1 TTRDoImageOperation 2 TTRDoRepeatedImageOperation 3 TTRIsRepeatedOperationAvailable
  4 TTRExtractImageColor 5 TTRSaveLastProcessing 6 TTRLoadLastProcessing 7 TTRSetPresetFile
  8 TTRApplyPresetCorrection 9 TTRExtractImageRegionsColor 10 TTRDoImageOperationPreview
  11 TTRGetLastProcessing 12 TTRSetLastProcessing 13 TTRSetCurve 14 TTRGetCurve
  15 SetDecryptionKey
  16 TTRCreateEngine 17 TTRFreeEngine 18 TTREngineDoImageOperation
  19 TTREngineDoRepeatedImageOperation 20 TTREngineIsRepeatedOperationAvailable 21 TTREngineExtractImageColor
  22 TTREngineSaveLastProcessing 23 TTREngineLoadLastProcessing 24 TTREngineSetPresetFile
  25 TTREngineApplyPresetCorrection 26 TTREngineExtractImageRegionsColor 27 TTREngineDoImageOperationPreview
  28 TTREngineGetLastProcessing 29 TTREngineSetLastProcessing 30 TTREngineSetCurve
  31 TTREngineGetCurve 32 TTREngineSetDecryptionKey
  33 TTREngineSetWorkerThreads 34 TTREngineGetWorkerThreads 35 TTRGetLibraryVersion
  36 TTREngineSetPointMeasurement 37 TTREngineGetPointMeasurement)
list(LENGTH expected expected_length)
math(EXPR expected_count "${expected_length} / 2")

string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" _ "${out}")
if(NOT CMAKE_MATCH_1 EQUAL 1)
  message(FATAL_ERROR "ordinal base is '${CMAKE_MATCH_1}', not 1")
endif()
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${out}")
math(EXPR functions "0x${CMAKE_MATCH_1}")
if(NOT functions EQUAL expected_count)
  message(FATAL_ERROR "the export address table holds ${functions} entries, not ${expected_count}")
endif()

# Name table lines read "[  n] Name" with n = ordinal - base.
string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table\n" "" names "${out}")
string(REGEX REPLACE "\n[ \t]*\n.*" "" names "${names}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names}")
set(found)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\[ *([0-9]+)\\] ([^\n]+)" _ "${entry}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + 1")
  list(APPEND found ${ordinal} ${CMAKE_MATCH_2})
endforeach()
set(sorted_found)
foreach(ordinal RANGE 1 ${expected_count})
  list(FIND found ${ordinal} at)
  if(at GREATER_EQUAL 0)
    math(EXPR name_at "${at} + 1")
    list(GET found ${name_at} name)
    list(APPEND sorted_found ${ordinal} ${name})
  endif()
endforeach()
list(LENGTH found found_length)
if(NOT sorted_found STREQUAL expected OR NOT found_length EQUAL expected_length)
  message(FATAL_ERROR "exports differ:\n  found:    ${found}\n  expected: ${expected}")
endif()

set(system_dlls KERNEL32.dll GDI32.dll USER32.dll ADVAPI32.dll msvcrt.dll ntdll.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(FIND system_dlls ${dll} known)
  if(known LESS 0)
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
