# What the Windows build (mingw-w64) takes instead of the Linux packages: the
# header-only JSON library from the build machine, PCRE2 built for mingw by
# tools/mingw_dependencies.sh, GoogleTest built from Debian's sources, and the
# Windows system libraries the platform code calls.

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# nlohmann/json: only its headers, seen through a folder of their own so the
# build machine's other headers never mix with mingw's.
set(json_shim ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${json_shim})
if(NOT EXISTS ${json_shim}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${json_shim}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${json_shim})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

find_path(PCRE2_INCLUDE_DIR pcre2.h REQUIRED)
find_library(PCRE2_LIBRARY NAMES libpcre2-8.a pcre2-8 REQUIRED)
add_library(PkgConfig::PCRE2 STATIC IMPORTED)
set_target_properties(PkgConfig::PCRE2 PROPERTIES
  IMPORTED_LOCATION ${PCRE2_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${PCRE2_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)

# The Windows system libraries of the platform layers.
add_library(orbiq_windows_system INTERFACE)
target_link_libraries(orbiq_windows_system INTERFACE
  ws2_32 iphlpapi advapi32 bcrypt fwpuclnt ole32 rpcrt4 dnsapi userenv)

enable_testing()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Tests run under Wine in a private prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine_run.sh)

# One ctest entry per test program (or per part of one): every Wine start
# costs, so the programs run whole rather than once per test case. A program
# whose every test skipped exits with 77, reported as skipped.
function(orbiq_windows_test name program)
  add_test(NAME ${name} COMMAND ${program} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
    ENVIRONMENT "ORBIQ_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine-prefix")
endfunction()
