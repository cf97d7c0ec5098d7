# Build time. Most of a translation unit's time goes to the same third-party
# headers (the standard library, nlohmann/json, GoogleTest, Qt, QCoro) and to
# the templates they bring: those headers are precompiled once per kind of
# target and shared, and the larger targets compile as unity batches.
#
# A precompiled header is only used where it was made with the same
# code-generation flags and macros: -fPIC (libraries, and everything that
# links Qt) against -fPIE (the other programs), and GoogleTest's
# GTEST_HAS_PTHREAD. So each kind has an owner of its own, an object library
# with the fewest macros of its kind (a user may define more, never fewer);
# gcc says so with -Winvalid-pch when a header is not used.
# clang's precompiled headers hold the clone's folder, and ccache sees their
# paths through -Xclang, so no unit that uses one is reused by a clone
# elsewhere: clang builds its batches without them.
set(orbiq_precompiled_headers_default ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(orbiq_precompiled_headers_default OFF)
endif()
option(ORBIQ_PRECOMPILED_HEADERS "Share precompiled third-party headers between targets" ${orbiq_precompiled_headers_default})
option(ORBIQ_UNITY_BUILD "Compile the larger targets as unity batches" ON)

# lld links the large test programs several times faster than ld.bfd, which
# matters most in a warm build, where linking is most of what is left.
find_program(ORBIQ_LLD ld.lld)
if(ORBIQ_LLD)
  add_link_options(-fuse-ld=lld)
else()
  message(STATUS "ld.lld not found: linking with the compiler's default linker")
endif()

# Tests that listen on the fixed development addresses (127.0.0.2 and on)
# take ORBIQ_LOOPBACK_LOCK and start through ORBIQ_OWN_NETWORK. Where tests
# run as root (as here and in CI), each gets a network namespace of its own
# (tools/own_network.sh) and needs no lock; otherwise they run one at a time.
execute_process(COMMAND id -u OUTPUT_VARIABLE orbiq_user_id OUTPUT_STRIP_TRAILING_WHITESPACE)
if(orbiq_user_id STREQUAL "0")
  set(ORBIQ_OWN_NETWORK ${PROJECT_SOURCE_DIR}/tools/own_network.sh)
  set(ORBIQ_LOOPBACK_LOCK "")
else()
  set(ORBIQ_OWN_NETWORK)
  set(ORBIQ_LOOPBACK_LOCK development_loopback)
endif()

set(orbiq_plain_headers
  <algorithm> <chrono> <cstddef> <cstdint> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <stdexcept> <string> <string_view> <thread> <utility> <variant> <vector>
  <nlohmann/json.hpp>)
set(orbiq_test_headers <gtest/gtest.h> <gmock/gmock.h>)
set(orbiq_qt_headers
  <QByteArray> <QCoreApplication> <QObject> <QPointer> <QString> <QTimer> <QVariant> <QVariantMap> <QCoroTask>)
set(orbiq_quick_headers <QGuiApplication> <QQmlEngine> <QQuickItem> <QQuickWindow>)

# kind             code     headers                           links
#   plain          PIC      std + json                        -
#   plain_tests    PIE      std + json + GoogleTest           GTest
#   qt             PIC      std + json + Qt Core + QCoro      Qt Core, QCoro
#   qt_tests       PIC      the same + GoogleTest             + GTest
#   quick          PIC      qt + Qt Gui, Qml, Quick           + Qt Quick
#   quick_tests    PIC      quick + GoogleTest                + GTest
function(orbiq_add_header_owner kind)
  set(anchor ${CMAKE_BINARY_DIR}/precompiled/${kind}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The owner of the ${kind} precompiled headers.\n")
  add_library(orbiq_headers_${kind} OBJECT ${anchor})
  target_precompile_headers(orbiq_headers_${kind} PRIVATE ${ARGN})
  target_link_libraries(orbiq_headers_${kind} PRIVATE nlohmann_json::nlohmann_json)
  # -Wpedantic changes the predefined macros (__cpp_runtime_arrays): the
  # owner takes the warnings its users have.
  orbiq_warnings(orbiq_headers_${kind})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The header's time stamp would make a copy ccache restores unusable.
    target_compile_options(orbiq_headers_${kind} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()

if(ORBIQ_PRECOMPILED_HEADERS)
  orbiq_add_header_owner(plain ${orbiq_plain_headers})

  orbiq_add_header_owner(plain_tests ${orbiq_plain_headers} ${orbiq_test_headers})
  # Like the programs that use it: position-independent executable code.
  set_target_properties(orbiq_headers_plain_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(orbiq_headers_plain_tests PRIVATE -fPIE)
  target_link_libraries(orbiq_headers_plain_tests PRIVATE GTest::gtest GTest::gmock)

  orbiq_add_header_owner(qt ${orbiq_plain_headers} ${orbiq_qt_headers})
  target_link_libraries(orbiq_headers_qt PRIVATE Qt6::Core QCoro6::Core)

  orbiq_add_header_owner(qt_tests ${orbiq_plain_headers} ${orbiq_qt_headers} ${orbiq_test_headers})
  target_link_libraries(orbiq_headers_qt_tests PRIVATE Qt6::Core QCoro6::Core GTest::gtest GTest::gmock)

  orbiq_add_header_owner(quick ${orbiq_plain_headers} ${orbiq_qt_headers} ${orbiq_quick_headers})
  target_link_libraries(orbiq_headers_quick PRIVATE Qt6::Core QCoro6::Core Qt6::Gui Qt6::Qml Qt6::Quick)

  orbiq_add_header_owner(quick_tests ${orbiq_plain_headers} ${orbiq_qt_headers} ${orbiq_quick_headers}
                         ${orbiq_test_headers})
  target_link_libraries(orbiq_headers_quick_tests PRIVATE Qt6::Core QCoro6::Core Qt6::Gui Qt6::Qml Qt6::Quick
                                                          GTest::gtest GTest::gmock)

  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CCACHE_PROGRAM)
    # ccache hashes the precompiled header a unit uses instead of its text.
    add_compile_options(-fpch-preprocess)
  endif()
endif()

# A clone in another folder finds a unit in the cache only if neither its
# preprocessed text nor, with a precompiled header, its macro options name a
# path of this clone. The sources' own file names are mapped
# (-fmacro-prefix-map); a macro that holds a path of the source or build folder
# (a test's program or data folder) goes only to the sources that use it, which
# stay out of the batches: a fresh clone elsewhere misses only those.
# OUT_DEFINITIONS: TARGET's definitions that hold such a path; OUT_PATTERN: a
# regular expression of their names.
function(orbiq_build_path_macros target out_definitions out_pattern)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  set(names "")
  set(found "")
  foreach(definition IN LISTS definitions)
    if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
      set(name ${CMAKE_MATCH_1})
      set(value "${CMAKE_MATCH_2}")
      string(FIND "${value}" "${PROJECT_SOURCE_DIR}" in_sources)
      string(FIND "${value}" "${PROJECT_BINARY_DIR}" in_build)
      string(FIND "${value}" "$<TARGET_FILE" a_program)
      if(in_sources GREATER -1 OR in_build GREATER -1 OR a_program GREATER -1)
        list(APPEND names ${name})
        list(APPEND found "${definition}")
      endif()
    endif()
  endforeach()
  set(${out_definitions} "${found}" PARENT_SCOPE)
  if(names)
    list(JOIN names "|" alternatives)
    set(${out_pattern} "(^|[^A-Za-z0-9_])(${alternatives})([^A-Za-z0-9_]|$)" PARENT_SCOPE)
  else()
    set(${out_pattern} "" PARENT_SCOPE)
  endif()
endfunction()

# Moves TARGET's definitions that hold a path of this clone to the sources
# that use them (out of the unity batches).
function(orbiq_scope_build_paths target)
  orbiq_build_path_macros(${target} path_definitions path_macros)
  if(NOT path_definitions)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_folder} NORMALIZE OUTPUT_VARIABLE path)
    if(NOT path MATCHES "\\.cpp$" OR path MATCHES "^${PROJECT_BINARY_DIR}/")
      continue()
    endif()
    orbiq_uses_macros(${path} "${path_macros}" uses)
    if(uses)
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${path_definitions}")
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  list(REMOVE_ITEM definitions ${path_definitions})
  set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${definitions}")
endfunction()

# OUT: ON when SOURCE, or a header of the project it includes, uses a macro
# that MACROS matches.
function(orbiq_uses_macros source macros out)
  file(STRINGS ${source} lines REGEX "${macros}|^#include \"")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#include \"([^\"]+)\"")
      set(header ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      if(EXISTS ${header})
        file(STRINGS ${header} used REGEX "${macros}")
        if(used)
          set(${out} ON PARENT_SCOPE)
          return()
        endif()
      endif()
    elseif(line MATCHES "${macros}")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Gives every C++ target of the project below FOLDER the precompiled headers
# of its kind, and compiles the project's own targets (those with its
# warnings) in unity batches; called once, after every target exists.
function(orbiq_speed_up_build folder)
  get_directory_property(subfolders DIRECTORY ${folder} SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    orbiq_speed_up_build(${subfolder})
  endforeach()
  get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    # The fuzzers' instrumentation differs from every header's.
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^orbiq_headers_" OR "${options}" MATCHES "fuzzer")
      continue()
    endif()
    if(ORBIQ_UNITY_BUILD AND "${options}" MATCHES "-Wall")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # In a batch each source is an included file, which gcc takes for a
        # header whose types must not use the anonymous namespace.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_folder ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_folder} NORMALIZE OUTPUT_VARIABLE path)
        if(path IN_LIST orbiq_unity_separate)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endif()
    if("${options}" MATCHES "-Wall")
      orbiq_scope_build_paths(${target})
    endif()
    if(NOT ORBIQ_PRECOMPILED_HEADERS OR own OR reused)
      continue()
    endif()
    orbiq_compile_links(${target} links)
    set(tests OFF)
    if(links MATCHES "GTest::")
      set(tests ON)
    endif()
    if(links MATCHES "Qt6::Quick(;|$)")
      set(kind quick)
    elseif(links MATCHES "Qt6::")
      set(kind qt)
    elseif(type STREQUAL "EXECUTABLE" AND NOT tests)
      # A plain program of its own: nothing to share with.
      continue()
    elseif(type STREQUAL "EXECUTABLE")
      set(kind plain)
    else()
      set(kind plain)
      set(tests OFF)
    endif()
    if(tests)
      string(APPEND kind _tests)
    endif()
    target_precompile_headers(${target} REUSE_FROM orbiq_headers_${kind})
  endforeach()
endfunction()

# Sources kept out of the unity batches: each has a file-scope helper (in an
# anonymous namespace, or static) whose name another source of its target
# uses too. Sources of one target share a translation unit in a batch, so a
# new helper whose name repeats in its target breaks the unity build: name it
# apart, or add its source here.
set(orbiq_unity_separate
  client/account/api_client.cpp
  client/account/authentication_flow.cpp
  client/account/testing/development_control_plane.cpp
  client/account/tests/account_screen_rules_tests.cpp
  client/account/tests/plans_page_rules_tests.cpp
  client/connection/client_config.cpp
  client/connection/config_store.cpp
  client/connection/health_monitor.cpp
  client/connection/node_check.cpp
  client/connection/rule_set_store.cpp
  client/connection/tests/home_screen_rules_tests.cpp
  client/connection/tests/node_health_tests.cpp
  client/connection/tunnel_controller.cpp
  client/shell/screens/account_cards_model.cpp
  client/shell/screens/account_page_model.cpp
  client/shell/screens/chat_page_model.cpp
  client/shell/screens/home_screen_model.cpp
  client/shell/screens/node_picker_model.cpp
  client/shell/screens/plans_page_model.cpp
  client/shell/tests/badge_layout_tests.cpp
  client/shell/tests/screen_models_tests.cpp
  client/storage/secure_store.cpp
  client/support/chat_stream.cpp
  client/updates/tests/installer_launch_tests.cpp
  client/updates/tests/manifest_verification_tests.cpp
  helper/platform/linux/unix_socket_client.cpp
  helper/platform/linux/unix_socket_listener.cpp
  helper/tests/engine_process_tests.cpp
  helper/tests/utility_name_resolution_tests.cpp
  helper/tests/utility_pipe_call_tests.cpp
  host/tests/font_folder_plan_tests.cpp
  tools/control_plane/dev_account_endpoints.cpp
  tools/control_plane/dev_chat_endpoints.cpp
  tools/control_plane/password_hash.cpp
  tools/control_plane/releases.cpp
  tools/control_plane/rule_sets.cpp
  tools/control_plane/scenario.cpp
  tools/control_plane/sign_in_rows.cpp
  tools/control_plane/tests/certificate_tests.cpp
  tools/control_plane/tests/chat_tests.cpp
  tools/control_plane/tests/client_config_tests.cpp)
list(TRANSFORM orbiq_unity_separate PREPEND ${PROJECT_SOURCE_DIR}/)

# The development build's switch goes only to the sources of TARGET that test
# it, so every other object is the same in the development and the release
# build, and ccache serves the release build from the development one.
function(orbiq_development_sources target)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE path)
    if(NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} tests REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif).*ORBIQ_DEVELOPMENT_BUILD")
    if(NOT tests)
      continue()
    endif()
    if(path MATCHES "\\.h$")
      message(FATAL_ERROR "${path}: a header cannot test ORBIQ_DEVELOPMENT_BUILD (only its target's sources get it)")
    endif()
    # Out of the unity batches in both builds, so that the batches are the same.
    set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    if(ORBIQ_DEVELOPMENT_BUILD)
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ORBIQ_DEVELOPMENT_BUILD)
    endif()
  endforeach()
endfunction()

# qmlcachegen writes some of its C++ in an order that changes from build to
# build (addresses, paths), so ccache would never find the compiled QML of an
# earlier build. TARGET's QML is compiled through a wrapper that puts that
# part into one fixed order (tools/qmlcachegen/stable_qmlcachegen.py).
function(orbiq_stable_qmlcachegen target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_target_property(qmlcachegen Qt6::qmlcachegen IMPORTED_LOCATION)
  set(script ${PROJECT_SOURCE_DIR}/tools/qmlcachegen/stable_qmlcachegen.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  # The script's digest in the wrapper: a changed script compiles the QML again.
  file(SHA256 ${script} digest)
  set(wrapper ${CMAKE_BINARY_DIR}/stable_qmlcachegen/qmlcachegen)
  file(CONFIGURE OUTPUT ${wrapper} CONTENT
       "#!/bin/sh\n# ${digest}\nexec \"${Python3_EXECUTABLE}\" \"${script}\" \"${qmlcachegen}\" \"$@\"\n")
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_EXECUTABLE ${wrapper})
endfunction()
