# The layer rule, read from the sources: every #include of a file under
# src/, tests/ and bench/ is checked against what that directory may see.
# The layers from the top: control, reader, message, platform; the tools
# stand beside them on the platform. A layer sees its own headers and the
# public headers of the layers below it (src/<layer>/include/<layer>/*.h);
# the headers beside a layer's sources are its own, seen only by its files
# and by its own tests. Anything else fails, naming the file and the line.
#
#   cmake -DROOT=<source tree> -P check_layers.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_layers.cmake: ROOT is not set")
endif()

set(Layers platform message reader control tools)

# Directory, then what its files may include: a layer's public headers by
# its name, its own headers by <layer>-private, the test helpers by support.
# The longest directory that holds a file decides.
set(MayInclude
  "src/platform|platform"
  "src/message|message platform"
  "src/reader|reader message platform"
  "src/control|control reader message platform"
  "src/tools|tools platform"
  "tests/support|support"
  "tests/platform|support platform platform-private"
  "tests/message|support message platform"
  "tests/reader|support reader reader-private message platform"
  "tests/control|support control reader message platform"
  "tests/tools|support tools platform"
  "tests/fuzz|control control-private reader message platform platform-private tools-private"
  "tests/layers|"
  "bench|message platform"
)

# Sets allowed (a list) and found (TRUE/FALSE) for the directory of file.
function(rule_for file)
  set(best "")
  set(bestAllowed "")
  foreach(row IN LISTS MayInclude)
    string(REPLACE "|" ";" parts "${row}")
    list(GET parts 0 dir)
    list(LENGTH parts n)
    set(allowed "")
    if(n GREATER 1)
      list(GET parts 1 allowed)
      string(REPLACE " " ";" allowed "${allowed}")
    endif()
    string(LENGTH "${dir}" dirLength)
    string(LENGTH "${best}" bestLength)
    if(file MATCHES "^${dir}/" AND dirLength GREATER bestLength)
      set(best "${dir}")
      set(bestAllowed "${allowed}")
    endif()
  endforeach()
  set(allowed "${bestAllowed}" PARENT_SCOPE)
  if(best STREQUAL "")
    set(found FALSE PARENT_SCOPE)
  else()
    set(found TRUE PARENT_SCOPE)
  endif()
endfunction()

# Sets problem to "" when file (relative to ROOT) may include name, else to
# the reason it may not.
function(judge file name allowed)
  get_filename_component(dir "${file}" DIRECTORY)
  if(NOT name MATCHES "/")
    if(EXISTS "${ROOT}/${dir}/${name}")
      set(problem "" PARENT_SCOPE)  # beside the including file
      return()
    endif()
    foreach(layer IN LISTS Layers)
      if(EXISTS "${ROOT}/src/${layer}/${name}")
        if("${layer}-private" IN_LIST allowed)
          set(problem "" PARENT_SCOPE)
        else()
          set(problem "a header of ${layer}'s own, not visible here" PARENT_SCOPE)
        endif()
        return()
      endif()
    endforeach()
    set(problem "no such header beside it or of a layer's own" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+" first "${name}")
  if(first STREQUAL "support")
    set(where "${ROOT}/tests/${name}")
  elseif(first IN_LIST Layers)
    set(where "${ROOT}/src/${first}/include/${name}")
  else()
    set(problem "not a header of any layer" PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS "${where}")
    set(problem "${first} has no such public header" PARENT_SCOPE)
  elseif(NOT first IN_LIST allowed)
    set(problem "${first} is not below this layer" PARENT_SCOPE)
  else()
    set(problem "" PARENT_SCOPE)
  endif()
endfunction()

set(failures 0)
file(GLOB_RECURSE files RELATIVE "${ROOT}"
  "${ROOT}/src/*.h" "${ROOT}/src/*.cpp"
  "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp"
  "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp")
list(SORT files)
foreach(file IN LISTS files)
  rule_for("${file}")
  if(NOT found)
    message("${file}: no layer rule covers this directory")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  # One list element a line, every line counted: the characters a CMake list
  # would act on (";", "[", "]", "\\") are taken out first; no include needs them.
  file(READ "${ROOT}/${file}" text)
  string(REGEX REPLACE "[][;\\]" "_" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(name "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1 STREQUAL "<")
      # A system header, unless it names one of ours.
      string(REGEX MATCH "^[^/]+" first "${name}")
      if(NOT name MATCHES "/" OR NOT (first IN_LIST Layers OR first STREQUAL "support"))
        continue()
      endif()
    endif()
    judge("${file}" "${name}" "${allowed}")
    if(NOT problem STREQUAL "")
      message("${file}:${number}: #include \"${name}\": ${problem}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) break the layers")
endif()
message("${count} files, every include within its layer")
