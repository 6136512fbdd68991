# Checks that every include under src/ points down the layers: a folder may
# include its own headers and those of the folders listed before it, never of
# one listed after it. Run by ctest and by the `check_layers` target:
#   cmake -DSOURCE_DIR=<checkout> -P cmake/CheckLayers.cmake
# Prints one line per include that points up and fails when there is one.

# Bottom first. ARCHITECTURE.md draws the same order.
set(LAYERS unicode json dates paths sqlite models profiles extract sources store search refresh present pick cli mcp
           entry)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
set(violations 0)
set(checked 0)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  list(FIND LAYERS "${folder}" own_rank)
  if(own_rank EQUAL -1)
    message("src/${file}: the folder ${folder}/ is not a known layer")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${file} includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
    if(NOT target MATCHES "/")
      continue()  # a file of the same folder or a generated one
    endif()
    string(REGEX MATCH "^[^/]+" target_folder "${target}")
    list(FIND LAYERS "${target_folder}" target_rank)
    math(EXPR checked "${checked} + 1")
    if(target_rank GREATER own_rank)
      message("src/${file}: includes ${target}, a higher layer (${folder}/ is below ${target_folder}/)")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

list(JOIN LAYERS " < " order)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point up the layers: ${order}")
endif()
message("layers: ${checked} includes across folders, all pointing down: ${order}")
