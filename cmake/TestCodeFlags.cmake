option(ORBIQ_LIGHT_TEST_CODE "In optimised builds, compile test programs at -Og and test and benchmark code with line tables only" ON)

# Test programs and the test support only they link (the targets that see
# GoogleTest) spend most of their compile time on optimising and on full
# debug info that nobody reads: in optimised gcc builds they get -Og with line
# tables, which halves their units and still gives backtraces. The benchmarks
# and everything they link keep -O2, whose figures they measure, and take only
# the line tables (gcc's code does not depend on the debug level). The
# product's code keeps its flags.
function(orbiq_lighten_test_code)
  if(NOT ORBIQ_LIGHT_TEST_CODE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  orbiq_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(benchmarked)
  foreach(target IN LISTS targets)
    if(target MATCHES "_benchmark$")
      orbiq_linked_targets(${target} linked)
      list(APPEND benchmarked ${linked})
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^orbiq_headers_")
      continue()
    endif()
    orbiq_compile_links(${target} links)
    if(NOT links MATCHES "(GTest|benchmark)::")
      continue()
    endif()
    if(target MATCHES "_benchmark$" OR target IN_LIST benchmarked)
      target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-g1>")
    else()
      # -Og leaves gcc's flow analysis too little to see through the standard
      # library (std::regex, std::function): its may-be-uninitialized notes
      # there are false.
      target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-Og;-g1;-Wno-maybe-uninitialized>")
    endif()
  endforeach()
endfunction()
