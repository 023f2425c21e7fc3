# The layer check against small trees of its own: a tree that keeps the
# layers passes, and each include that runs up, sideways into another
# layer's own headers or out of a public header into its layer's own ones
# fails with the file and line named, the line counted as an editor counts it.
#
#   cmake -DCHECKER=<check_layers.cmake> -DWORK=<scratch directory> -P layer_selftest.cmake

cmake_minimum_required(VERSION 3.25)

# The tree every case starts from: one header per kind, every include allowed.
set(Base
  "src/platform/include/platform/platform.h|#pragma once"
  "src/platform/console_model.h|#include \"platform/platform.h\""
  "src/platform/console.cpp|#include \"console_model.h\"\n#include <cstdio>"
  "src/message/include/message/message.h|#include \"platform/platform.h\""
  "src/reader/include/reader/reader.h|#include \"message/message.h\""
  "src/reader/walk_state.h|#include \"reader/reader.h\""
  "src/control/include/control/settings.h|#include \"platform/platform.h\""
  "src/control/main.cpp|#include \"control/settings.h\"\n#include \"reader/reader.h\""
  "tests/support/testsupport.h|#pragma once"
  "tests/reader/walk_test.cpp|#include \"walk_state.h\"\n#include \"support/testsupport.h\""
)

# Name, the one file added to the base tree, its text, and what the report
# must name ("" when the tree must pass).
set(Cases
  "the base tree||| "
  "message reaches up to the reader|src/message/render.cpp|#include \"message/message.h\"\n#include \"reader/reader.h\"|src/message/render.cpp:2:"
  "platform reaches up to control|src/platform/files.cpp|#include <control/settings.h>|src/platform/files.cpp:1:"
  "a message test reaches the reader's own header|tests/message/render_test.cpp|#include \"walk_state.h\"|tests/message/render_test.cpp:1:"
  "a public header includes its layer's own header|src/platform/include/platform/stream.h|#include \"console_model.h\"|src/platform/include/platform/stream.h:1:"
  "the tools reach the message layer|src/tools/pkarc.cpp|#include \"platform/platform.h\"\n#include \"message/message.h\"|src/tools/pkarc.cpp:2:"
  "a header that no layer has|src/reader/walk.cpp|#include \"reader/walk_state.h\"|src/reader/walk.cpp:1:"
  "the line counted past blank lines, brackets and semicolons|src/message/header.cpp|int a[2]\\073\n\n#include \"reader/reader.h\"|src/message/header.cpp:3:"
)

set(failed 0)
set(index 0)
foreach(case IN LISTS Cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 added)
  list(GET parts 2 text)
  list(GET parts 3 expected)
  string(STRIP "${expected}" expected)
  math(EXPR index "${index} + 1")
  set(tree "${WORK}/case${index}")
  file(REMOVE_RECURSE "${tree}")
  foreach(entry IN LISTS Base)
    string(REPLACE "|" ";" pieces "${entry}")
    list(GET pieces 0 path)
    list(GET pieces 1 body)
    string(REPLACE "\\n" "\n" body "${body}")
    file(WRITE "${tree}/${path}" "${body}\n")
  endforeach()
  if(NOT added STREQUAL "")
    string(REPLACE "\\n" "\n" text "${text}")
    string(REPLACE "\\073" ";" text "${text}")
    file(WRITE "${tree}/${added}" "${text}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECKER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      message("FAIL ${name}: the check refused a tree that keeps the layers:\n${out}")
      math(EXPR failed "${failed} + 1")
    endif()
  else()
    string(FIND "${out}" "${expected}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message("FAIL ${name}: expected a refusal naming ${expected}, got (exit ${rc}):\n${out}")
      math(EXPR failed "${failed} + 1")
    endif()
  endif()
endforeach()
if(failed GREATER 0)
  message(FATAL_ERROR "${failed} case(s) of the layer check went wrong")
endif()
message("every case of the layer check as expected")
