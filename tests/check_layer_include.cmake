# Compiles one probe file with the include directories of one layer and
# checks the outcome: EXPECT=ok needs a clean compile; EXPECT=<header> needs
# the compiler to report exactly that header as not found, so the check
# cannot pass for some other reason (a missing compiler, a broken probe).
separate_arguments(includes NATIVE_COMMAND "${INCLUDES}")
set(flags)
foreach(dir ${includes})
  list(APPEND flags "-I${dir}")
endforeach()
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${PROBE}
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(EXPECT STREQUAL "ok")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROBE} should compile:\n${errors}")
  endif()
elseif(result EQUAL 0 OR NOT errors MATCHES "${EXPECT}: No such file")
  message(FATAL_ERROR "${PROBE} should fail on a missing ${EXPECT}:\n${errors}")
endif()
