# The client's test programs (updates and support keep theirs in their own
# folders). Included from client/CMakeLists.txt: paths are relative to client/.

# Tests live next to their code; the Qt-free ones in one program, the Qt
# services in another (a QCoreApplication runs their coroutines), and the
# window in two: logic under the offscreen platform, the picture under Xvfb.
add_executable(client_core_tests
  account/tests/account_documents_tests.cpp
  account/tests/account_rules_tests.cpp
  account/tests/account_screen_rules_tests.cpp
  account/tests/api_request_rules_tests.cpp
  account/tests/plans_page_rules_tests.cpp
  account/tests/brand_host_list_tests.cpp
  account/tests/proof_of_work_tests.cpp
  account/tests/sign_in_screen_rules_tests.cpp
  connection/tests/builder_validator_agreement_tests.cpp
  connection/tests/client_config_tests.cpp
  connection/tests/config_cache_file_tests.cpp
  connection/tests/dns_server_entry_tests.cpp
  connection/tests/engine_config_builder_tests.cpp
  connection/tests/flag_drawing_tests.cpp
  connection/tests/helper_exchange_tests.cpp
  connection/tests/home_screen_rules_tests.cpp
  connection/tests/node_health_tests.cpp
  connection/tests/node_picker_rules_tests.cpp
  connection/tests/settings_rules_tests.cpp
  connection/tests/tunnel_failure_tests.cpp
  connection/tests/tunnel_schedule_tests.cpp
  connection/tests/tunnel_start_plan_tests.cpp
  diagnostics/tests/diagnostics_text_tests.cpp
  diagnostics/tests/event_log_tests.cpp
  diagnostics/tests/log_redaction_tests.cpp
  shell/tests/colour_contrast_tests.cpp
  runtime/tests/time_scale_tests.cpp)
# The agreement tests prove builder output passes the helper's whitelist.
target_link_libraries(client_core_tests PRIVATE orbiq_client_core nexgate_validator OpenSSL::Crypto GTest::gmock
                                                GTest::gtest_main)
orbiq_warnings(client_core_tests)
gtest_discover_tests(client_core_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)

add_executable(client_service_tests
  testing/qt_test_main.cpp
  connection/tests/helper_pipe_client_tests.cpp
  connection/tests/helper_pipe_exchange_tests.cpp
  connection/tests/helper_pipe_probe_limit_tests.cpp
  connection/tests/rule_set_store_tests.cpp
  runtime/tests/repeating_timer_tests.cpp
  runtime/tests/serial_queue_tests.cpp
  storage/tests/storage_tests.cpp
  ${PROJECT_SOURCE_DIR}/helper/tests/nexgate_process.cpp
  ${PROJECT_SOURCE_DIR}/helper/tests/test_support.cpp)
target_link_libraries(client_service_tests PRIVATE orbiq_client_services GTest::gmock GTest::gtest)
target_compile_definitions(client_service_tests PRIVATE NEXGATE_EXECUTABLE="$<TARGET_FILE:Nexgate>")
add_dependencies(client_service_tests Nexgate)
orbiq_warnings(client_service_tests)
gtest_discover_tests(client_service_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The account flows against a scripted control plane (no network).
add_library(orbiq_client_account_testing STATIC account/testing/dev_surface.cpp account/testing/scripted_control_plane.cpp)
target_link_libraries(orbiq_client_account_testing PUBLIC orbiq_client_services GTest::gtest)
orbiq_warnings(orbiq_client_account_testing)
add_executable(client_account_tests testing/qt_test_main.cpp account/tests/account_flows_tests.cpp
                                    shell/tests/bootstrap_tests.cpp shell/tests/screen_models_tests.cpp)
target_link_libraries(client_account_tests PRIVATE orbiq_client_shell orbiq_client_account_testing GTest::gmock
                                                   GTest::gtest)
orbiq_warnings(client_account_tests)
gtest_discover_tests(client_account_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The account page, the home screen's account cards and the devices page through their view models.
add_executable(client_account_screen_tests testing/qt_test_main.cpp shell/tests/account_screen_models_tests.cpp)
target_link_libraries(client_account_screen_tests PRIVATE orbiq_client_shell orbiq_client_account_testing GTest::gtest)
orbiq_warnings(client_account_screen_tests)
gtest_discover_tests(client_account_screen_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The tunnel controller against a helper in memory and the development control plane.
add_library(orbiq_client_connection_testing STATIC connection/testing/scripted_tunnel_helper.cpp)
target_link_libraries(orbiq_client_connection_testing PUBLIC orbiq_client_services)
orbiq_warnings(orbiq_client_connection_testing)
add_executable(client_tunnel_tests testing/qt_test_main.cpp connection/tests/tunnel_controller_tests.cpp
                                  account/testing/development_control_plane.cpp)
target_link_libraries(client_tunnel_tests PRIVATE orbiq_client_connection_testing orbiq_client_account_testing
                                                  orbiq_control_plane GTest::gtest)
orbiq_warnings(client_tunnel_tests)
gtest_discover_tests(client_tunnel_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The nodes tab: its view model against the tunnel controller with a helper in
# memory, the flag painter, and its QML read from the source folder (offscreen).
add_executable(client_node_picker_tests testing/qt_gui_test_main.cpp testing/qt_gui_leak_suppressions.cpp
                                        shell/tests/node_picker_model_tests.cpp
                                        shell/tests/flag_badge_tests.cpp shell/tests/nodes_page_tests.cpp
                                        shell/testing/focus_walk.cpp)
target_link_libraries(client_node_picker_tests PRIVATE orbiq_client_shell orbiq_client_connection_testing
                                                       orbiq_client_account_testing Qt6::Quick Qt6::QuickControls2 Qt6::Test
                                                       GTest::gtest)
target_compile_definitions(client_node_picker_tests PRIVATE
                           ORBIQ_SHELL_QML_DIR="${CMAKE_CURRENT_SOURCE_DIR}/shell/qml")
# The icons keep the alias "icons/<name>.svg" the application gives them.
qt_add_resources(client_node_picker_tests node_picker_icons PREFIX /Orbiq/Shell
                 FILES ${shell_icon_files})
orbiq_warnings(client_node_picker_tests)
gtest_discover_tests(client_node_picker_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The shared controls through the accessible tree a screen reader reads (names,
# roles, the press and toggle actions), their QML read from the source folder.
add_executable(client_shared_controls_tests testing/qt_gui_test_main.cpp testing/qt_gui_leak_suppressions.cpp
                                            shell/testing/focus_walk.cpp
                                            shell/tests/shared_controls_accessibility_tests.cpp
                                            shell/tests/badge_layout_tests.cpp
                                            shell/tests/icon_art_tests.cpp)
target_link_libraries(client_shared_controls_tests PRIVATE orbiq_client_shell Qt6::Quick Qt6::QuickControls2 Qt6::Test
                                                          GTest::gtest)
target_include_directories(client_shared_controls_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(client_shared_controls_tests PRIVATE
                           ORBIQ_SHELL_QML_DIR="${CMAKE_CURRENT_SOURCE_DIR}/shell/qml")
qt_add_resources(client_shared_controls_tests shared_control_icons PREFIX /Orbiq/Shell FILES ${shell_icon_files})
orbiq_warnings(client_shared_controls_tests)
gtest_discover_tests(client_shared_controls_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The screens' view models over the real tunnel controller, a helper in memory
# and the development control plane.
add_executable(client_screen_model_tests testing/qt_test_main.cpp account/testing/development_control_plane.cpp
                                         shell/tests/home_screen_model_tests.cpp)
target_link_libraries(client_screen_model_tests PRIVATE orbiq_client_shell orbiq_client_connection_testing
                                                        orbiq_client_account_testing orbiq_control_plane GTest::gtest Qt6::Test)
orbiq_warnings(client_screen_model_tests)
gtest_discover_tests(client_screen_model_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The client core against the real helper, the stand-in engine and nftables in
# network namespaces, over TLS to the development control plane (root only).
add_library(orbiq_client_tunnel_stack STATIC
  connection/testing/background_prober.cpp
  connection/testing/control_plane_process.cpp
  connection/testing/signed_in_account.cpp
  connection/testing/tunnel_network.cpp
  connection/testing/tunnel_stack.cpp
  ${PROJECT_SOURCE_DIR}/helper/tests/network_namespace.cpp
  ${PROJECT_SOURCE_DIR}/helper/tests/nexgate_process.cpp
  ${PROJECT_SOURCE_DIR}/helper/tests/test_support.cpp)
target_link_libraries(orbiq_client_tunnel_stack PUBLIC orbiq_client_account_testing orbiq_control_plane)
target_compile_definitions(orbiq_client_tunnel_stack PRIVATE NEXGATE_EXECUTABLE="$<TARGET_FILE:Nexgate>"
                                                             STAND_IN_ENGINE="$<TARGET_FILE:stand_in_engine>")
add_dependencies(orbiq_client_tunnel_stack Nexgate stand_in_engine)
orbiq_warnings(orbiq_client_tunnel_stack)
# The same world as a program, for the walks that drive the real Orbiq beside it.
add_executable(orbiq-tunnel-world connection/testing/tunnel_world_main.cpp)
target_link_libraries(orbiq-tunnel-world PRIVATE orbiq_client_tunnel_stack)
target_compile_definitions(orbiq-tunnel-world PRIVATE STAND_IN_ENGINE="$<TARGET_FILE:stand_in_engine>")
orbiq_warnings(orbiq-tunnel-world)
add_executable(client_tunnel_end_to_end_tests testing/qt_test_main.cpp connection/tests/tunnel_end_to_end_tests.cpp
                                              connection/tests/tunnel_end_to_end_failure_tests.cpp)
target_link_libraries(client_tunnel_end_to_end_tests PRIVATE orbiq_client_tunnel_stack GTest::gtest)
orbiq_warnings(client_tunnel_end_to_end_tests)
gtest_discover_tests(client_tunnel_end_to_end_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)

# Signing out and quitting over a tunnel the engine's death left failed under
# the kill switch, with the same real helper and namespaces (root only).
add_executable(client_leaving_end_to_end_tests testing/qt_gui_test_main.cpp shell/tests/leaving_end_to_end_tests.cpp)
target_link_libraries(client_leaving_end_to_end_tests PRIVATE orbiq_client_shell orbiq_client_tunnel_stack
                                                              Qt6::Widgets GTest::gtest)
orbiq_warnings(client_leaving_end_to_end_tests)
gtest_discover_tests(client_leaving_end_to_end_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The kill switch state by state against the promises of docs/security.md, with
# the same real helper and namespaces (root only); the table seen is kept as an
# artifact. One process, so the table is written whole.
add_executable(client_kill_switch_matrix_tests testing/qt_gui_test_main.cpp shell/tests/kill_switch_matrix_tests.cpp
                                               connection/tests/leak_matrix_tests.cpp connection/testing/leak_matrix.cpp
                                               connection/testing/leak_probes.cpp)
target_link_libraries(client_kill_switch_matrix_tests PRIVATE orbiq_client_shell orbiq_client_tunnel_stack
                                                              Qt6::Widgets GTest::gtest)
target_compile_definitions(client_kill_switch_matrix_tests PRIVATE
                           ORBIQ_SECURITY_DOC="${PROJECT_SOURCE_DIR}/docs/security.md")
orbiq_warnings(client_kill_switch_matrix_tests)
add_test(NAME client_kill_switch_matrix_tests
         COMMAND client_kill_switch_matrix_tests --artifact=${CMAKE_BINARY_DIR}/artifacts/kill_switch_matrix.md)
set_tests_properties(client_kill_switch_matrix_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                     COST 40)

# The same flows over TLS against the development control plane's account system.
add_executable(client_account_end_to_end_tests testing/qt_test_main.cpp account/tests/account_end_to_end_tests.cpp)
target_link_libraries(client_account_end_to_end_tests PRIVATE orbiq_client_shell orbiq_client_account_testing
                                                               orbiq_control_plane GTest::gtest)
orbiq_warnings(client_account_end_to_end_tests)
gtest_discover_tests(client_account_end_to_end_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The control-plane client over real TLS against the development control plane.
add_executable(client_api_tests testing/qt_test_main.cpp account/tests/api_client_tests.cpp
                                connection/tests/config_store_tests.cpp account/testing/development_control_plane.cpp
                                account/testing/handshake_dropping_network.cpp
                                ${PROJECT_SOURCE_DIR}/helper/tests/network_namespace.cpp)
target_link_libraries(client_api_tests PRIVATE orbiq_client_services orbiq_client_account_testing orbiq_control_plane
                                               GTest::gtest)
orbiq_warnings(client_api_tests)
gtest_discover_tests(client_api_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The composed services of the development build reach the development control plane.
if(ORBIQ_DEVELOPMENT_BUILD)
  add_executable(client_composition_tests testing/qt_test_main.cpp shell/tests/composition_tests.cpp)
  target_link_libraries(client_composition_tests PRIVATE orbiq_client_shell orbiq_control_plane GTest::gtest)
  orbiq_warnings(client_composition_tests)
  # The development addresses 127.0.0.2 … are fixed: one test at a time.
  gtest_discover_tests(client_composition_tests DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 120 RESOURCE_LOCK development_loopback)
endif()

# The release composition: in a private mount namespace the brand hosts lead to
# the development control plane and its CA sits in the state folder; the client
# must refuse it.
if(NOT ORBIQ_DEVELOPMENT_BUILD)
  add_executable(client_release_composition_test shell/tests/release_composition_test.cpp)
  target_link_libraries(client_release_composition_test PRIVATE orbiq_client_shell orbiq_control_plane GTest::gtest)
  orbiq_warnings(client_release_composition_test)
  add_test(NAME client_release_composition_test COMMAND client_release_composition_test)
  set_tests_properties(client_release_composition_test PROPERTIES TIMEOUT 120 RESOURCE_LOCK development_loopback
                       LABELS release)
endif()

# In a private mount namespace the system store trusts the control plane; the client must not.
add_executable(client_system_trust_test account/tests/system_trust_test.cpp)
target_link_libraries(client_system_trust_test PRIVATE orbiq_client_services orbiq_control_plane GTest::gtest
                                                       PkgConfig::CURL OpenSSL::Crypto)
orbiq_warnings(client_system_trust_test)
add_test(NAME client_system_trust_test COMMAND client_system_trust_test)
set_tests_properties(client_system_trust_test PROPERTIES TIMEOUT 120 LABELS release)

add_executable(client_window_tests testing/qt_gui_test_main.cpp testing/qt_gui_leak_suppressions.cpp
                                   shell/tests/window_frame_tests.cpp)
target_link_libraries(client_window_tests PRIVATE app Qt6::Quick Qt6::Widgets Qt6::Test GTest::gtest)
target_include_directories(client_window_tests PRIVATE ${PROJECT_SOURCE_DIR})
orbiq_warnings(client_window_tests)
gtest_discover_tests(client_window_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# Closing and quitting, with a tray in memory, on the offscreen platform.
add_executable(client_window_controller_tests testing/qt_gui_test_main.cpp shell/tests/window_controller_tests.cpp)
target_link_libraries(client_window_controller_tests PRIVATE orbiq_client_shell Qt6::Widgets GTest::gtest)
orbiq_warnings(client_window_controller_tests)
gtest_discover_tests(client_window_controller_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 60 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The real Orbiq beside a real tray host (trayer) on Xvfb, driven with xdotool.
add_executable(client_desktop_tray_test testing/qt_test_main.cpp shell/tests/desktop_tray_test.cpp)
target_link_libraries(client_desktop_tray_test PRIVATE Qt6::Core Qt6::Test GTest::gtest)
target_compile_definitions(client_desktop_tray_test PRIVATE ORBIQ_EXECUTABLE="$<TARGET_FILE:Orbiq>")
add_dependencies(client_desktop_tray_test Orbiq)
orbiq_warnings(client_desktop_tray_test)
find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME client_desktop_tray_test
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:client_desktop_tray_test>)
# Mesa, fontconfig and xcb keep allocations for the life of the process; our
# own code's leaks are checked by the unit tests.
set_tests_properties(client_desktop_tray_test PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# The real Orbiq as a screen reader meets it: AT-SPI (pyatspi) on Xvfb and a
# private D-Bus session with its accessibility bus; fields named, buttons pressed.
find_program(DBUS_RUN_SESSION dbus-run-session REQUIRED)
add_test(NAME client_accessibility_press_test
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x800x24" ${DBUS_RUN_SESSION} --
                 /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/accessibility_press_test.py
                 $<TARGET_FILE:Orbiq>)
set_tests_properties(client_accessibility_press_test PROPERTIES TIMEOUT 120)
# The same beside the development control plane with verification off:
# registration to the main shell by screen-reader actions alone while the
# reader reads the whole tree and listens to every event, then each tab, the
# settings and signing out.
if(ORBIQ_DEVELOPMENT_BUILD)
  add_test(NAME client_accessibility_walk_test
           COMMAND ${ORBIQ_OWN_NETWORK} ${XVFB_RUN} -a -s "-screen 0 1280x800x24" ${DBUS_RUN_SESSION} --
                   /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/accessibility_walk_test.py
                   $<TARGET_FILE:Orbiq> $<TARGET_FILE:orbiq-control-plane> $<TARGET_FILE:orbiq-tunnel-world>)
  # The development addresses 127.0.0.2 … are fixed: a network of its own, or
  # one test at a time (cmake/BuildSpeed.cmake). Root only (the helper's
  # namespaces, port 443): it skips itself otherwise.
  set_tests_properties(client_accessibility_walk_test PROPERTIES TIMEOUT 240 RESOURCE_LOCK "${ORBIQ_LOOPBACK_LOCK}"
                       SKIP_RETURN_CODE 77 COST 25)
endif()
# The run command's demo world without a display, on a loopback network of
# its own: the demo account signs in, the helper answers, a SIGINT leaves
# nothing behind. Root only: it skips itself otherwise.
if(ORBIQ_DEVELOPMENT_BUILD)
  add_test(NAME tools_demo_world_test
           COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/tests/demo_world_test.py ${CMAKE_BINARY_DIR})
  set_tests_properties(tools_demo_world_test PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endif()

# The plans page's view model over the real account side against the
# development control plane on a loopback network of its own.
add_executable(client_plans_screen_tests testing/qt_test_main.cpp account/testing/development_control_plane.cpp
                                         shell/tests/plans_page_model_tests.cpp)
target_link_libraries(client_plans_screen_tests PRIVATE orbiq_client_shell orbiq_client_account_testing
                                                        orbiq_control_plane GTest::gtest)
orbiq_warnings(client_plans_screen_tests)
gtest_discover_tests(client_plans_screen_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The settings page's rules with the real tunnel controller over a helper in
# memory, the updater against the development control plane, and the window's
# exit, on the offscreen platform.
add_executable(client_settings_screen_tests testing/qt_gui_test_main.cpp shell/tests/settings_page_model_tests.cpp
                                            shell/tests/password_dialog_model_tests.cpp updates/testing/update_stand.cpp)
target_link_libraries(client_settings_screen_tests PRIVATE orbiq_client_shell orbiq_client_connection_testing
                                                           orbiq_client_account_testing orbiq_client_updates_testing
                                                           orbiq_control_plane Qt6::Widgets GTest::gtest)
orbiq_warnings(client_settings_screen_tests)
gtest_discover_tests(client_settings_screen_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The update dialog's and the blocking page's view models over the real
# updater against the development control plane.
add_executable(client_update_prompt_tests testing/qt_test_main.cpp shell/tests/update_prompt_model_tests.cpp
                                          updates/testing/update_stand.cpp)
target_link_libraries(client_update_prompt_tests PRIVATE orbiq_client_shell orbiq_client_account_testing
                                                         orbiq_client_updates_testing orbiq_control_plane GTest::gtest)
orbiq_warnings(client_update_prompt_tests)
gtest_discover_tests(client_update_prompt_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

# The screens as a user meets them, through the development control plane on
# 127.0.0.2: only a development build goes there (a release build trusts only
# the real brand hosts).
if(ORBIQ_DEVELOPMENT_BUILD)
  add_library(orbiq_window_test_support STATIC shell/testing/window_test_support.cpp
                                               shell/testing/text_contrast_check.cpp)
  target_link_libraries(orbiq_window_test_support PUBLIC orbiq_client_services orbiq_control_plane Qt6::Quick
                                                         Qt6::Test GTest::gtest PRIVATE PkgConfig::CURL)
  orbiq_warnings(orbiq_window_test_support)
  # The screens through the real application library (it exports only its entry).
  add_executable(client_window_screenshot testing/qt_gui_test_main.cpp shell/tests/window_screenshot_test.cpp)
  target_link_libraries(client_window_screenshot PRIVATE app orbiq_window_test_support Qt6::Widgets)
  # The same flow worked by the keyboard alone.
  add_executable(client_window_keyboard testing/qt_gui_test_main.cpp shell/testing/focus_walk.cpp
                                        shell/tests/window_keyboard_test.cpp)
  target_link_libraries(client_window_keyboard PRIVATE app orbiq_window_test_support Qt6::Widgets)
  # The plans tab: purchases, their dialogs and pictures.
  add_executable(client_window_plans testing/qt_gui_test_main.cpp shell/tests/window_plans_test.cpp)
  target_link_libraries(client_window_plans PRIVATE app orbiq_window_test_support Qt6::Widgets)
  # Root only: the same window with a real Nexgate and the stand-in engine in network namespaces.
  add_executable(client_window_connection testing/qt_gui_test_main.cpp shell/tests/window_connection_test.cpp)
  target_link_libraries(client_window_connection PRIVATE app orbiq_window_test_support orbiq_client_tunnel_stack
                                                         Qt6::Widgets)
  target_compile_definitions(client_window_connection PRIVATE STAND_IN_ENGINE="$<TARGET_FILE:stand_in_engine>")
  add_dependencies(client_window_connection Nexgate stand_in_engine)
  # The update prompt through the real application library, with a private
  # Nexgate checking the installer it starts.
  add_executable(client_window_update testing/qt_gui_test_main.cpp shell/tests/window_update_test.cpp
                                      ${PROJECT_SOURCE_DIR}/helper/tests/nexgate_process.cpp
                                      ${PROJECT_SOURCE_DIR}/helper/tests/test_support.cpp)
  target_link_libraries(client_window_update PRIVATE app orbiq_window_test_support Qt6::Widgets)
  target_compile_definitions(client_window_update PRIVATE NEXGATE_EXECUTABLE="$<TARGET_FILE:Nexgate>")
  add_dependencies(client_window_update Nexgate stand_in_installer)
  # Where a toast lands over the sign-in screen, measured and pictured.
  add_executable(client_toast_pictures testing/qt_gui_test_main.cpp shell/tests/toast_placement_test.cpp)
  target_link_libraries(client_toast_pictures PRIVATE app orbiq_window_test_support Qt6::Widgets)
  # The home page in every state the tunnel shows, drawn from the QML sources.
  add_executable(client_home_pictures testing/qt_gui_test_main.cpp account/testing/development_control_plane.cpp
                                      shell/testing/focus_walk.cpp shell/tests/home_pictures_test.cpp)
  target_link_libraries(client_home_pictures PRIVATE orbiq_client_shell orbiq_window_test_support
                                                     orbiq_client_connection_testing orbiq_client_account_testing
                                                     orbiq_control_plane Qt6::Quick Qt6::QuickControls2 Qt6::Widgets)
  target_compile_definitions(client_home_pictures PRIVATE ORBIQ_SHELL_QML_DIR="${CMAKE_CURRENT_SOURCE_DIR}/shell/qml")
  qt_add_resources(client_home_pictures home_picture_icons PREFIX /Orbiq/Shell FILES ${shell_icon_files})
  # The real Orbiq by X key events alone (xdotool) beside the development
  # control plane program and the real helper; the focus read through AT-SPI
  # (root only: port 443, the helper's namespaces; it skips itself otherwise).
  add_test(NAME client_keyboard_walk_test
           COMMAND ${ORBIQ_OWN_NETWORK} ${XVFB_RUN} -a -s "-screen 0 1280x800x24" ${DBUS_RUN_SESSION} --
                   /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/keyboard_walk_test.py
                   $<TARGET_FILE:Orbiq> $<TARGET_FILE:orbiq-control-plane> $<TARGET_FILE:orbiq-tunnel-world>)
  set_tests_properties(client_keyboard_walk_test PROPERTIES TIMEOUT 240 RESOURCE_LOCK "${ORBIQ_LOOPBACK_LOCK}"
                       SKIP_RETURN_CODE 77 COST 75)
  # The same by real pointer events (xdotool), each click checked to land on
  # the control AT-SPI finds under the pointer (root only, as above).
  add_test(NAME client_mouse_walk_test
           COMMAND ${ORBIQ_OWN_NETWORK} ${XVFB_RUN} -a -s "-screen 0 1280x800x24" ${DBUS_RUN_SESSION} --
                   /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/mouse_walk_test.py
                   $<TARGET_FILE:Orbiq> $<TARGET_FILE:orbiq-control-plane> $<TARGET_FILE:orbiq-tunnel-world>)
  set_tests_properties(client_mouse_walk_test PROPERTIES TIMEOUT 240 RESOURCE_LOCK "${ORBIQ_LOOPBACK_LOCK}"
                       SKIP_RETURN_CODE 77 COST 35)
  # The agent application and the about page with its licences, through the real library.
  add_executable(client_agent_about_window testing/qt_gui_test_main.cpp shell/testing/focus_walk.cpp
                                           shell/tests/agent_about_window_test.cpp)
  target_link_libraries(client_agent_about_window PRIVATE app orbiq_window_test_support Qt6::Widgets)
  # Seconds each window test takes (COST): ctest starts the costliest first,
  # and a fresh build folder has no timings of its own yet, so none of the
  # long ones is left to run alone at the end.
  set(client_window_screenshot_seconds 23)
  set(client_window_keyboard_seconds 12)
  set(client_window_connection_seconds 12)
  set(client_home_pictures_seconds 15)
  set(client_window_plans_seconds 18)
  set(client_window_update_seconds 33)
  set(client_agent_about_window_seconds 43)
  set(client_toast_pictures_seconds 13)
  foreach(program client_window_screenshot client_window_keyboard client_window_connection client_home_pictures
                  client_window_plans client_window_update client_agent_about_window client_toast_pictures)
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
    orbiq_warnings(${program})
    foreach(theme light dark)
      add_test(NAME ${program}_${theme}
               COMMAND ${ORBIQ_OWN_NETWORK} ${XVFB_RUN} -a -s "-screen 0 1280x800x24"
                       $<TARGET_FILE:${program}> --artifact=${CMAKE_BINARY_DIR}/artifacts/${theme})
      # Mesa and fontconfig keep caches for the life of the process by design.
      # The development addresses 127.0.0.2 … are fixed: a network of its own,
      # or one test at a time (cmake/BuildSpeed.cmake).
      set_tests_properties(${program}_${theme} PROPERTIES TIMEOUT 180 RESOURCE_LOCK "${ORBIQ_LOOPBACK_LOCK}"
                           COST ${${program}_seconds}
                           ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0;ORBIQ_THEME=${theme}")
    endforeach()
  endforeach()
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/artifacts)

# Account documents from a hostile control plane (sanitizer pass only).
orbiq_fuzzer(client_account_documents_fuzzer SOURCES account/fuzz/account_documents_fuzzer.cpp
             LIBRARIES orbiq_client_core CORPUS account/fuzz/corpus)
orbiq_fuzzer(client_config_fuzzer SOURCES connection/fuzz/client_config_fuzzer.cpp
             LIBRARIES orbiq_client_core CORPUS connection/fuzz/corpus)

# The agent application over the real chat service and the development control
# plane; the about page, the licence pages and the collected component list
# (with the licences built in as the application has them).
add_executable(client_agent_about_screen_tests testing/qt_test_main.cpp shell/tests/agent_application_model_tests.cpp
                                               shell/tests/about_page_model_tests.cpp
                                               support/tests/chat_test_installation.cpp)
target_link_libraries(client_agent_about_screen_tests PRIVATE orbiq_client_shell orbiq_client_account_testing
                                                              orbiq_control_plane GTest::gtest)
qt_add_resources(client_agent_about_screen_tests licences_for_tests PREFIX /assets/licenses BASE ${licence_folder}
                 FILES ${components_file})
qt_add_resources(client_agent_about_screen_tests engine_licence_for_tests PREFIX /assets/licenses
                 BASE ${PROJECT_SOURCE_DIR}/assets/licenses FILES ${PROJECT_SOURCE_DIR}/assets/licenses/engine-LICENSE.txt)
target_compile_definitions(client_agent_about_screen_tests PRIVATE ORBIQ_APP_LIBRARY="$<TARGET_FILE:app>")
add_dependencies(client_agent_about_screen_tests app)
orbiq_warnings(client_agent_about_screen_tests)
gtest_discover_tests(client_agent_about_screen_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
