# Writes the forwarders of one library (cmake -P, at build time; see
# cmake/LibraryForwarders.cmake) from its list of functions: one C declaration
# a line, as the library's header declares it, ending in ';'. '#' starts a
# comment line. Three kinds of line:
#
#   RET name (PARAMS);
#       passes the call on to the same function in the library.
#   RET name (PARAMS, ...) = BODY;
#       a variadic function through its va_list form: BODY is the call of that
#       form (statements when RET is void), with the variable arguments in the
#       va_list `arguments`. The functions BODY calls are lines of the list.
#   RET name (PARAMS, ...) by SELECTOR: CASE TYPE, CASE TYPE, ..., else VALUE;
#       a variadic function that takes one more argument whose type depends on
#       an earlier one: SELECTOR (an expression of the parameters) is matched
#       against each CASE, and the argument passed on as exactly that TYPE;
#       any other value returns VALUE without calling the library.
#
# Every forwarder is hidden: a program that also links the library (the tests)
# keeps the library's own calls between its parts inside the library.
#
# Variables: LIST, OUTPUT, NAME, SONAME, PACKAGE, HEADER (the library's own),
# ACCESSOR (the function that returns the LazyLibrary) and DECLARED_IN (the
# platform header that declares it).

foreach(variable LIST OUTPUT NAME SONAME PACKAGE HEADER ACCESSOR DECLARED_IN)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "GenerateForwarders.cmake needs ${variable}")
  endif()
endforeach()

# Read whole and split by hand: file(STRINGS) would split at every ';' too.
file(READ "${LIST}" text)
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
get_filename_component(list_name "${LIST}" NAME)

set(names "")
set(definitions "")
set(index 0)
set(line_number 0)

function(fail text)
  message(FATAL_ERROR "${list_name}:${line_number}: ${text}")
endfunction()

foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  string(REPLACE "${semicolon}" ";" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES ";$")
    fail("a declaration ends in ';'")
  endif()
  string(REGEX REPLACE " *;$" "" line "${line}")

  # The declaration, and what follows it for the variadic kinds.
  set(kind plain)
  set(tail "")
  string(FIND "${line}" ") = " at)
  set(separator_length 4)
  if(at GREATER -1)
    set(kind body)
  else()
    string(FIND "${line}" ") by " at)
    set(separator_length 5)
    if(at GREATER -1)
      set(kind select)
    endif()
  endif()
  if(kind STREQUAL "plain")
    set(declaration "${line}")
  else()
    math(EXPR tail_start "${at} + ${separator_length}")
    math(EXPR declaration_length "${at} + 1")
    string(SUBSTRING "${line}" 0 ${declaration_length} declaration)
    string(SUBSTRING "${line}" ${tail_start} -1 tail)
  endif()

  string(FIND "${declaration}" "(" open)
  if(open EQUAL -1 OR NOT declaration MATCHES "\\)$")
    fail("not a declaration: ${line}")
  endif()
  string(SUBSTRING "${declaration}" 0 ${open} head)
  string(STRIP "${head}" head)
  if(NOT head MATCHES "^(.*[^A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*)$")
    fail("no function name in: ${line}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" return_type)
  set(function "${CMAKE_MATCH_2}")
  math(EXPR params_start "${open} + 1")
  string(LENGTH "${declaration}" declaration_length)
  math(EXPR params_length "${declaration_length} - ${params_start} - 1")
  string(SUBSTRING "${declaration}" ${params_start} ${params_length} params)
  string(STRIP "${params}" params)

  # The parameters' names, for passing them on.
  set(arguments "")
  set(last_named "")
  set(variadic FALSE)
  if(NOT params STREQUAL "" AND NOT params STREQUAL "void")
    if(params MATCHES "\\(")
      fail("write a function pointer parameter with its type's name: ${line}")
    endif()
    string(REPLACE "," ";" param_list "${params}")
    foreach(param IN LISTS param_list)
      string(STRIP "${param}" param)
      if(variadic)
        fail("'...' comes last: ${line}")
      endif()
      if(param STREQUAL "...")
        set(variadic TRUE)
        continue()
      endif()
      if(param MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR NOT param MATCHES "([A-Za-z_][A-Za-z0-9_]*) *(\\[\\])?$")
        fail("each parameter needs a name: ${line}")
      endif()
      list(APPEND arguments "${CMAKE_MATCH_1}")
      set(last_named "${CMAKE_MATCH_1}")
    endforeach()
  endif()
  list(JOIN arguments ", " argument_text)
  if(NOT variadic AND NOT kind STREQUAL "plain")
    fail("only a variadic function has a body or a selector: ${line}")
  endif()
  if(variadic AND kind STREQUAL "plain")
    fail("say how the variable arguments go on (= BODY or by SELECTOR): ${line}")
  endif()

  set(signature "__attribute__ ((visibility (\"hidden\"))) ${declaration}")
  set(real "reinterpret_cast<decltype (&::${function})> (${ACCESSOR}().function (${index}))")

  if(kind STREQUAL "plain")
    string(APPEND definitions "${signature}\n{\n    return ${real} (${argument_text});\n}\n\n")
  elseif(kind STREQUAL "body")
    if(return_type STREQUAL "void")
      set(call "    ${tail};\n")
    else()
      set(call "    auto result = ${tail};\n")
    endif()
    string(APPEND definitions "${signature}\n{\n    va_list arguments;\n    va_start (arguments, ${last_named});\n${call}    va_end (arguments);\n")
    if(NOT return_type STREQUAL "void")
      string(APPEND definitions "    return result;\n")
    endif()
    string(APPEND definitions "}\n\n")
  else()
    if(NOT tail MATCHES "^([^:]+): (.+), else (.+)$")
      fail("expected 'by SELECTOR: CASE TYPE, ..., else VALUE': ${line}")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" selector)
    set(fallback "${CMAKE_MATCH_3}")
    string(REPLACE "," ";" cases "${CMAKE_MATCH_2}")
    set(switch_cases "")
    foreach(case IN LISTS cases)
      string(STRIP "${case}" case)
      if(NOT case MATCHES "^([A-Za-z_][A-Za-z0-9_]*) +(.+)$")
        fail("a case is a name and a type: ${case}")
      endif()
      string(APPEND switch_cases
        "        case ${CMAKE_MATCH_1}: result = real (${argument_text}, va_arg (arguments, ${CMAKE_MATCH_2})); break;\n")
    endforeach()
    string(APPEND definitions "${signature}\n{\n    auto* const real = ${real};\n    va_list arguments;\n"
      "    va_start (arguments, ${last_named});\n    ${return_type} result;\n\n"
      "    switch (static_cast<long> (${selector}))\n    {\n${switch_cases}"
      "        default: result = ${fallback}; break;\n    }\n\n    va_end (arguments);\n    return result;\n}\n\n")
  endif()

  if(NOT kind STREQUAL "body")
    string(APPEND names "    \"${function}\",\n")
    math(EXPR index "${index} + 1")
  endif()
endforeach()

set(content "// Generated at build time from platform/${list_name} by cmake/GenerateForwarders.cmake.
// Do not edit: a new function is a new line in the list.

#include \"${DECLARED_IN}\"

#include <${HEADER}>

#include <cstdarg>

namespace
{
const char* const functionNames[] = {
${names}};
} // namespace

LazyLibrary& ${ACCESSOR}()
{
    static LazyLibrary library (\"${NAME}\", \"${SONAME}\", \"${PACKAGE}\", functionNames);
    return library;
}

extern \"C\"
{
${definitions}}
")

# Rewritten only when it changes, so that an unchanged list compiles nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${content}" @ONLY)
