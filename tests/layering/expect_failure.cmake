# Runs COMMAND (a ;-list) and passes only when it fails with EXPECT in its
# output, so a failure for any other reason (a missing target, a broken
# build folder) fails the test instead of passing it. With UNEXPECTED, that
# text must not be in the output.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "Expected to fail, but it succeeded:\n${output}")
endif()
string(FIND "${output}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "Failed, but not with \"${EXPECT}\":\n${output}")
endif()
if(DEFINED UNEXPECTED)
  string(FIND "${output}" "${UNEXPECTED}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "Failed with \"${EXPECT}\", but also with \"${UNEXPECTED}\":\n${output}")
  endif()
endif()
message(STATUS "Failed as expected with \"${EXPECT}\"")
