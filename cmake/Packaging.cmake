# The Debian package, orbiq_<version>_amd64.deb (the "package" target, CPack's
# DEB generator). Only a release build is packaged: a development client
# trusts the development control plane.
if(ORBIQ_DEVELOPMENT_BUILD)
  return()
endif()

# Everything of the product in one folder, as the host and the helper expect:
# data/app.so beside Orbiq, the engine looked for beside Nexgate, and the
# helper's own files (last-error.txt, restore-network.log) written there.
set(orbiq_package_folder lib/orbiq)
set(debian_folder ${PROJECT_SOURCE_DIR}/packaging/debian)
set(package_build_folder ${CMAKE_BINARY_DIR}/packaging)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

install(TARGETS Nexgate Orbiq RUNTIME DESTINATION ${orbiq_package_folder})
install(TARGETS app LIBRARY DESTINATION ${orbiq_package_folder}/data
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(MAKE_DIRECTORY ${package_build_folder})
file(CREATE_LINK ../lib/orbiq/Orbiq ${package_build_folder}/orbiq SYMBOLIC)
install(FILES ${package_build_folder}/orbiq DESTINATION bin)

# The helper as a service, and the engine's user.
install(FILES ${PROJECT_SOURCE_DIR}/helper/packaging/tujjxhic3y7l2s4.service DESTINATION /lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/helper/packaging/orbiq-engine.conf DESTINATION lib/sysusers.d)

# The desktop entry and the application icon in the hicolor sizes.
set(hicolor_folder ${package_build_folder}/hicolor)
add_custom_command(
  OUTPUT ${hicolor_folder}/512x512/apps/orbiq.png
  COMMAND render_brand_assets --hicolor ${PROJECT_SOURCE_DIR}/assets/brand/logo.svg ${hicolor_folder}
  DEPENDS render_brand_assets ${PROJECT_SOURCE_DIR}/assets/brand/logo.svg
  COMMENT "Rendering the application icon for the desktop"
  VERBATIM)
install(FILES ${debian_folder}/orbiq.desktop DESTINATION share/applications)
install(DIRECTORY ${hicolor_folder}/ DESTINATION share/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/assets/brand/logo.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME orbiq.svg)

# The licences: every component the three programs link or are built from,
# collected as for the client's own list (its link probe included, so the
# package names everything the client's list does), and the copyright file
# written from it.
set(licence_tools ${PROJECT_SOURCE_DIR}/tools/licences)
set(package_components ${package_build_folder}/components.json)
add_custom_command(
  OUTPUT ${package_components}
  COMMAND ${Python3_EXECUTABLE} ${licence_tools}/collect_licences.py generate
          --binary $<TARGET_FILE:Nexgate> --binary $<TARGET_FILE:Orbiq> --binary $<TARGET_FILE:app>
          --binary $<TARGET_FILE:orbiq_link_probe>
          --declared ${licence_tools}/declared_components.txt --output ${package_components}
  DEPENDS Nexgate Orbiq app orbiq_link_probe ${licence_tools}/collect_licences.py ${licence_tools}/declared_components.txt
  COMMENT "Collecting the package's open-source components"
  VERBATIM)
add_custom_command(
  OUTPUT ${package_build_folder}/copyright
  COMMAND ${Python3_EXECUTABLE} ${licence_tools}/debian_copyright.py --components ${package_components}
          --output ${package_build_folder}/copyright
  DEPENDS ${package_components} ${licence_tools}/debian_copyright.py ${licence_tools}/collect_licences.py
  COMMENT "Writing the package's copyright file"
  VERBATIM)
# A native package: its changelog is changelog.gz. Compressed without names or times, as Debian wants.
configure_file(${debian_folder}/changelog.in ${package_build_folder}/changelog @ONLY)
configure_file(${debian_folder}/orbiq.1 ${package_build_folder}/orbiq.1 COPYONLY)
foreach(compressed changelog orbiq.1)
  add_custom_command(
    OUTPUT ${package_build_folder}/${compressed}.gz
    COMMAND gzip -9nkf ${package_build_folder}/${compressed}
    DEPENDS ${package_build_folder}/${compressed}
    VERBATIM)
endforeach()
add_custom_target(orbiq_package_files ALL
  DEPENDS ${hicolor_folder}/512x512/apps/orbiq.png ${package_build_folder}/copyright
          ${package_build_folder}/changelog.gz ${package_build_folder}/orbiq.1.gz)
install(FILES ${package_build_folder}/copyright ${package_build_folder}/changelog.gz DESTINATION share/doc/orbiq)
install(FILES ${package_build_folder}/orbiq.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/assets/licenses/engine-LICENSE.txt ${package_components}
        DESTINATION share/doc/orbiq/licenses)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbiq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orbiq")
set(CPACK_PACKAGE_CONTACT "Orbiq developers <support@orbiq.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VPN client with its privileged helper service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orbiq connects this computer through the Orbiq VPN. The package holds the
desktop client (orbiq) and its helper service Nexgate, which runs the tunnel
engine as the system user orbiq-engine and enforces the kill switch with
nftables. The tunnel engine itself is installed separately, beside Nexgate
in /usr/lib/orbiq.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no library names them: the QML modules the screens
# import, the SVG and X11 plug-ins; systemd-sysusers and userdel for the scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qt5compat-graphicaleffects, libqt6svg6, qt6-qpa-plugins, systemd | systemd-standalone-sysusers, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_folder}/postinst ${debian_folder}/prerm ${debian_folder}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# Built, checked with lintian, installed, run and purged on this machine.
add_test(NAME debian_package_test
         COMMAND ${debian_folder}/package_test.sh ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set_tests_properties(debian_package_test PROPERTIES TIMEOUT 900 RESOURCE_LOCK debian_packages LABELS release)

# What the release preset builds and runs (the tests labelled "release"):
# the product and its package, and the tests of what the switch changes
# (whom the client trusts, where it finds the helper, where the brand hosts
# lead). Every other object is the development build's, tested there.
add_custom_target(release_checks)
add_dependencies(release_checks Nexgate Orbiq app orbiq_package_files client_release_composition_test
                 client_system_trust_test)
