# Reads src/interface/exports.txt, the one list of the library's exports, and
# makes what the build and the checks need from it. Included by the project
# and by the check scripts run with cmake -P, so it uses no target commands.

# Sets <prefix>_ORDINALS, <prefix>_NAMES and <prefix>_ARGUMENT_BYTES (lists
# in ordinal order) and <prefix>_COUNT. Stops when the ordinals do not run
# 1, 2, 3 ... or a name appears twice, so a careless edit of the list fails
# at configure time rather than in the export checks.
function(tintora_read_exports file prefix)
  file(STRINGS "${file}" lines REGEX "^[0-9]")
  set(ordinals)
  set(names)
  set(bytes)
  set(expected 1)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+([0-9]+)[ \t]*$")
      message(FATAL_ERROR "${file}: cannot read the line '${line}'")
    endif()
    set(ordinal ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(argument_bytes ${CMAKE_MATCH_3})
    if(NOT ordinal EQUAL expected)
      message(FATAL_ERROR "${file}: ${name} has ordinal ${ordinal} where ${expected} comes next")
    endif()
    list(FIND names ${name} earlier)
    if(earlier GREATER_EQUAL 0)
      message(FATAL_ERROR "${file}: ${name} is listed twice")
    endif()
    math(EXPR remainder "${argument_bytes} % 4")
    if(NOT remainder EQUAL 0)
      message(FATAL_ERROR "${file}: ${name} removes ${argument_bytes} bytes, not whole 32-bit words")
    endif()
    list(APPEND ordinals ${ordinal})
    list(APPEND names ${name})
    list(APPEND bytes ${argument_bytes})
    math(EXPR expected "${expected} + 1")
  endforeach()
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${file} lists no exports")
  endif()
  set(${prefix}_ORDINALS ${ordinals} PARENT_SCOPE)
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_ARGUMENT_BYTES ${bytes} PARENT_SCOPE)
  set(${prefix}_COUNT ${count} PARENT_SCOPE)
endfunction()

# Writes into directory: tintora.map (the ELF version script: the exports
# global, everything else local), tintora.def (the DLL's exports under their
# stdcall decoration at their ordinals) and tintora_exports.h (the list as
# the list as an X macro for C and C++ hosts).
# Files whose text is unchanged are left alone, so nothing relinks.
function(tintora_write_export_files file directory)
  tintora_read_exports("${file}" list)
  set(map "{\n  global:\n")
  set(def "; The exports of tintora.dll at their fixed ordinals, made from exports.txt.
; The entries carry the stdcall decoration (@ and the argument bytes) of the
; compiled functions; the DLL is linked with --kill-at, so hosts find them by
; the undecorated name (TTRDoImageOperation) or by ordinal, and the import
; library made from this list with dlltool --kill-at maps the decorated
; references of callers built against tintora.h to those names.
LIBRARY tintora.dll
EXPORTS
")
  set(header "/* The library's exports, made from exports.txt at configure time.
   TINTORA_EXPORTS(X) expands to X(ordinal, name, bytes of stdcall arguments)
   for each export in ordinal order. */
#define TINTORA_EXPORT_COUNT ${list_COUNT}
#define TINTORA_EXPORTS(X) \\\n")
  math(EXPR last "${list_COUNT} - 1")
  foreach(i RANGE ${last})
    list(GET list_ORDINALS ${i} ordinal)
    list(GET list_NAMES ${i} name)
    list(GET list_ARGUMENT_BYTES ${i} argument_bytes)
    string(APPEND map "    ${name};\n")
    string(APPEND def "    ${name}@${argument_bytes} @${ordinal}\n")
    string(APPEND header "    X(${ordinal}, ${name}, ${argument_bytes})")
    if(i LESS last)
      string(APPEND header " \\\n")
    else()
      string(APPEND header "\n")
    endif()
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  tintora_write_if_changed("${directory}/tintora.map" "${map}")
  tintora_write_if_changed("${directory}/tintora.def" "${def}")
  tintora_write_if_changed("${directory}/tintora_exports.h" "${header}")
endfunction()

function(tintora_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
