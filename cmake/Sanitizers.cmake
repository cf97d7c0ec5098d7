if(ORBIQ_SANITIZE)
  # clang 14 cannot emit the "function" check's prologue data for coroutine
  # frames ("Cannot represent a difference across sections"); that one check
  # (calls through mismatched function-pointer types) is left out.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=function -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds a libFuzzer target and a test that runs it briefly from its seed corpus
# (CORPUS, a folder beside the caller); only in the fuzz-capable (clang) configuration.
function(orbiq_fuzzer name)
  if(NOT ORBIQ_FUZZ)
    return()
  endif()
  cmake_parse_arguments(FUZZ "" "SECONDS;CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  if(NOT FUZZ_SECONDS)
    set(FUZZ_SECONDS 20)
  endif()
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            $<TARGET_FILE:${name}> -max_total_time=${FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 ${corpus} ${CMAKE_CURRENT_SOURCE_DIR}/${FUZZ_CORPUS})
  # It runs its seconds whatever the machine: known without a timing, so it starts early.
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300 COST ${FUZZ_SECONDS})
  file(MAKE_DIRECTORY ${corpus})
endfunction()
