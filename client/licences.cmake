# The open-source components of the client with their licence texts, gathered
# at build time from the installed Debian packages and served from app as
# qrc:/assets/licenses/components.json, beside the engine's licence
# (qrc:/assets/licenses/engine-LICENSE.txt). The list is built into app
# itself, so the link line is read from a probe linked the same way as app and
# the host; app and Orbiq are checked after their own link, and a library
# either needs without an entry fails the build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(licence_tool ${PROJECT_SOURCE_DIR}/tools/licences/collect_licences.py)
set(licence_folder ${CMAKE_BINARY_DIR}/client/licences)
set(components_file ${licence_folder}/components.json)

add_executable(orbiq_link_probe ${PROJECT_SOURCE_DIR}/tools/licences/link_probe.cpp)
# The host's own libraries as host/CMakeLists.txt links Orbiq.
target_link_libraries(orbiq_link_probe PRIVATE ${app_link_libraries} orbiq_host_platform Qt6::Widgets)
# Every library on the line, used or not, so none escapes the list.
target_link_options(orbiq_link_probe PRIVATE LINKER:--no-as-needed)

add_custom_command(
  OUTPUT ${components_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${licence_folder}
  COMMAND ${Python3_EXECUTABLE} ${licence_tool} generate --binary $<TARGET_FILE:orbiq_link_probe>
          --declared ${PROJECT_SOURCE_DIR}/tools/licences/declared_components.txt --output ${components_file}
  DEPENDS orbiq_link_probe ${licence_tool} ${PROJECT_SOURCE_DIR}/tools/licences/declared_components.txt
  COMMENT "Collecting the open-source components and their licences"
  VERBATIM)
qt_add_resources(app licence_list PREFIX /assets/licenses BASE ${licence_folder} FILES ${components_file})
qt_add_resources(app engine_licence PREFIX /assets/licenses BASE ${PROJECT_SOURCE_DIR}/assets/licenses
                 FILES ${PROJECT_SOURCE_DIR}/assets/licenses/engine-LICENSE.txt)
add_custom_command(TARGET app POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${licence_tool} check --binary $<TARGET_FILE:app> --components ${components_file}
  VERBATIM)
