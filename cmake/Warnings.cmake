option(ORBIQ_WARNINGS_AS_ERRORS "Fail the build on any warning of the project's own code" OFF)

# Warnings for the project's own targets; third-party headers come in as system includes.
function(orbiq_warnings target)
  if(ORBIQ_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wmisleading-indentation -Wduplicated-cond -Wlogical-op)
  else()
    # gcc's version of this warning fires from its optimiser inside third-party
    # headers (nlohmann/json) on code that cannot be null; clang's is precise.
    target_compile_options(${target} PRIVATE -Wnull-dereference)
  endif()
endfunction()
