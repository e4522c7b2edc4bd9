# The project's warnings, on both compilers it supports. They are errors
# with LUMENVISTA_WERROR, which every preset and CI turn on; a plain build
# leaves it off, so a new compiler's new warning (or a false positive of one)
# does not stop someone who only wants the library built.
function(lumenvista_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough
    $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wreserved-identifier>)
  if(LUMENVISTA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
