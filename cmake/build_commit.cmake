# cmake -DSOURCE_DIR=... -DOUTPUT=... -P build_commit.cmake
# Writes OUTPUT, a header naming the commit the build comes from ("unknown"
# outside a git checkout). The file changes only when the commit does, so
# nothing is rebuilt for an unchanged commit.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
file(WRITE "${OUTPUT}.new" "// Written by cmake/build_commit.cmake.\n#pragma once\n#define KX_BUILD_COMMIT \"${commit}\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
