# Writes the dynamic list of the symbols the program exports to the window
# module: those the module leaves undefined, and the shared objects of vague
# linkage it defines too (inline variables, static locals of inline
# functions, type information), so both sides use one instance of each; only
# where the program's own library defines them.
#
#   cmake -DNM=nm -DMODULE=zorq-window.so -DARCHIVE=libzorq.a -DOUT=list -P window_exports.cmake
foreach(v NM MODULE ARCHIVE OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "window_exports.cmake: ${v} is not set")
  endif()
endforeach()

function(symbols out)
  execute_process(COMMAND ${NM} ${ARGN} --format=posix
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${ARGN}: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(wanted "")
symbols(lines -D ${MODULE})
foreach(line IN LISTS lines)
  # "name type [value size]"
  if(line MATCHES "^([^ ]+) ([UuVv]) ")
    list(APPEND wanted "${CMAKE_MATCH_1}")
  endif()
endforeach()

symbols(lines --defined-only --extern-only ${ARCHIVE})
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) [A-Za-z] ")
    set("defined:${CMAKE_MATCH_1}" 1)
  endif()
endforeach()

list(REMOVE_DUPLICATES wanted)
set(exported "")
foreach(s IN LISTS wanted)
  if(DEFINED "defined:${s}")
    list(APPEND exported "${s}")
  endif()
endforeach()
list(SORT exported)

set(text "{\n")
foreach(s IN LISTS exported)
  string(APPEND text "  ${s};\n")
endforeach()
string(APPEND text "};\n")
# Rewritten only when it changes, so the program relinks only then.
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
