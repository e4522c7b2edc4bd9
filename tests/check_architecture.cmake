# docs/architecture.md stays true to the tree: its drawing of the layers is
# the one at the top of src/CMakeLists.txt, and every source file it names
# exists (under src/, or from the repository's root).
#   cmake -DROOT=<source dir> -P check_architecture.cmake
file(STRINGS ${ROOT}/src/CMakeLists.txt build_lines)
set(build_drawing "")
foreach(line IN LISTS build_lines)
  if(line MATCHES "^#   (.*->.*)$")
    string(APPEND build_drawing "${CMAKE_MATCH_1}\n")
  endif()
endforeach()

file(READ ${ROOT}/docs/architecture.md doc)
if(NOT doc MATCHES "```\n([^`]*->[^`]*)```")
  message(FATAL_ERROR "docs/architecture.md has no drawing of the layers")
endif()
set(doc_drawing "${CMAKE_MATCH_1}")
if(NOT doc_drawing STREQUAL build_drawing)
  message(FATAL_ERROR "docs/architecture.md's drawing of the layers is not the one in "
                      "src/CMakeLists.txt:\n${doc_drawing}\nsrc/CMakeLists.txt draws:\n"
                      "${build_drawing}")
endif()

# The drawing's fence would pair the backticks the wrong way.
string(REGEX REPLACE "```[^`]*```" "" prose "${doc}")
string(REGEX MATCHALL "`[^`]+`" quoted "${prose}")
set(missing "")
foreach(q IN LISTS quoted)
  string(REGEX REPLACE "^`(.*)`$" "\\1" path "${q}")
  # Only plain file names: patterns ({a,b}, *) and names of functions stay.
  if(NOT path MATCHES "^[A-Za-z0-9_./-]+\\.(cpp|h|md|txt|py)$" OR NOT path MATCHES "/")
    continue()
  endif()
  if(NOT EXISTS ${ROOT}/${path} AND NOT EXISTS ${ROOT}/src/${path})
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  list(REMOVE_DUPLICATES missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "docs/architecture.md names files that do not exist:\n  ${missing}")
endif()
