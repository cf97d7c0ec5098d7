# The client's benchmarks. Included from client/CMakeLists.txt: paths are
# relative to client/.

if(ORBIQ_BENCHMARKS)
  add_executable(client_connection_benchmark connection/benchmarks/builder_benchmark.cpp)
  target_link_libraries(client_connection_benchmark PRIVATE orbiq_client_core benchmark::benchmark)
  orbiq_warnings(client_connection_benchmark)

  add_executable(client_probe_round_benchmark connection/benchmarks/probe_round_benchmark.cpp testing/qt_benchmark_main.cpp
                 ${PROJECT_SOURCE_DIR}/helper/tests/nexgate_process.cpp ${PROJECT_SOURCE_DIR}/helper/tests/test_support.cpp)
  target_link_libraries(client_probe_round_benchmark PRIVATE orbiq_client_services benchmark::benchmark)
  target_compile_definitions(client_probe_round_benchmark PRIVATE NEXGATE_EXECUTABLE="$<TARGET_FILE:Nexgate>")
  add_dependencies(client_probe_round_benchmark Nexgate)
  orbiq_warnings(client_probe_round_benchmark)

  add_executable(client_tunnel_benchmark connection/benchmarks/tunnel_benchmark.cpp)
  target_link_libraries(client_tunnel_benchmark PRIVATE orbiq_client_tunnel_stack benchmark::benchmark)
  orbiq_warnings(client_tunnel_benchmark)

  # A day of the client's timers in a few minutes beside the real helper and
  # the control plane program: memory, descriptors and threads (root only).
  # CI runs two simulated hours, which still fire every kind of timer.
  add_executable(client_soak_benchmark connection/benchmarks/soak_benchmark.cpp shell/benchmarks/process_memory.cpp)
  target_link_libraries(client_soak_benchmark PRIVATE orbiq_client_shell orbiq_client_tunnel_stack)
  target_compile_definitions(client_soak_benchmark PRIVATE
                             ORBIQ_CONTROL_PLANE_PROGRAM="$<TARGET_FILE:orbiq-control-plane>")
  add_dependencies(client_soak_benchmark orbiq-control-plane)
  orbiq_warnings(client_soak_benchmark)
  add_test(NAME client_soak_short COMMAND client_soak_benchmark --hours 2)
  set_tests_properties(client_soak_short PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77 COST 21)

  add_executable(minimal_quick_window shell/benchmarks/minimal_quick_window.cpp)
  target_link_libraries(minimal_quick_window PRIVATE Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)
  add_executable(client_foundation_benchmark shell/benchmarks/foundation_benchmark.cpp testing/qt_benchmark_main.cpp
                 ${PROJECT_SOURCE_DIR}/helper/tests/nexgate_process.cpp ${PROJECT_SOURCE_DIR}/helper/tests/test_support.cpp)
  target_link_libraries(client_foundation_benchmark PRIVATE orbiq_client_services benchmark::benchmark)
  target_compile_definitions(client_foundation_benchmark PRIVATE NEXGATE_EXECUTABLE="$<TARGET_FILE:Nexgate>"
                             ORBIQ_EXECUTABLE="$<TARGET_FILE:Orbiq>" MINIMAL_QUICK_WINDOW="$<TARGET_FILE:minimal_quick_window>")
  add_dependencies(client_foundation_benchmark Nexgate Orbiq minimal_quick_window)
  orbiq_warnings(client_foundation_benchmark)

  # Orbiq's start-up time and memory with the main shell, beside the minimal window.
  add_library(first_frame_probe SHARED shell/benchmarks/first_frame_probe.cpp)
  target_link_libraries(first_frame_probe PRIVATE Qt6::Quick)
  orbiq_warnings(first_frame_probe)
  add_executable(client_startup_benchmark shell/benchmarks/startup_benchmark.cpp shell/benchmarks/probed_program.cpp
                 shell/benchmarks/process_memory.cpp testing/qt_benchmark_main.cpp)
  target_link_libraries(client_startup_benchmark PRIVATE orbiq_client_shell orbiq_client_account_testing
                                                         orbiq_control_plane benchmark::benchmark)
  target_compile_definitions(client_startup_benchmark PRIVATE ORBIQ_EXECUTABLE="$<TARGET_FILE:Orbiq>"
                             MINIMAL_QUICK_WINDOW="$<TARGET_FILE:minimal_quick_window>"
                             FIRST_FRAME_PROBE="$<TARGET_FILE:first_frame_probe>")
  add_dependencies(client_startup_benchmark Orbiq minimal_quick_window first_frame_probe)
  orbiq_warnings(client_startup_benchmark)

  # The home tab's frame while connected and its memory over connect-disconnect cycles (offscreen).
  add_executable(client_home_screen_benchmark shell/benchmarks/home_screen_benchmark.cpp
                 shell/benchmarks/home_page_stand.cpp shell/benchmarks/process_memory.cpp
                 account/testing/development_control_plane.cpp)
  target_link_libraries(client_home_screen_benchmark PRIVATE orbiq_client_shell orbiq_client_connection_testing
                                                             orbiq_client_account_testing orbiq_control_plane
                                                             Qt6::Quick Qt6::QuickControls2 benchmark::benchmark)
  target_compile_definitions(client_home_screen_benchmark PRIVATE
                             ORBIQ_SHELL_QML_DIR="${CMAKE_CURRENT_SOURCE_DIR}/shell/qml")
  qt_add_resources(client_home_screen_benchmark home_screen_icons PREFIX /Orbiq/Shell FILES ${shell_icon_files})
  orbiq_warnings(client_home_screen_benchmark)

  add_executable(client_proof_of_work_benchmark account/benchmarks/proof_of_work_benchmark.cpp)
  target_link_libraries(client_proof_of_work_benchmark PRIVATE orbiq_client_core OpenSSL::Crypto benchmark::benchmark)
  orbiq_warnings(client_proof_of_work_benchmark)

  add_executable(client_api_benchmark account/benchmarks/api_benchmark.cpp testing/qt_benchmark_main.cpp)
  target_link_libraries(client_api_benchmark PRIVATE orbiq_client_services orbiq_control_plane benchmark::benchmark)
  orbiq_warnings(client_api_benchmark)
endif()
