# Desktop integration and packaging: the files a desktop needs (entry, icons,
# metainfo), install rules and the Debian package (cpack -G DEB).

include(GNUInstallDirs)

set(KESTRUNE_DESKTOP_ENTRY_ID "org.kestrune.Downloader"
    CACHE STRING "Desktop entry id (also the icon's and the metainfo's id)")
set(KESTRUNE_HOMEPAGE "https://kestrune.example.org/downloader"
    CACHE STRING "Project page named in the package and the metainfo")
set(KESTRUNE_SCREENSHOT_URL "${KESTRUNE_HOMEPAGE}/screenshots"
    CACHE STRING "Where the published copies of docs/screenshots/*.png are")
set(KESTRUNE_PACKAGE_MAINTAINER "Kestrune Downloader developers <downloader@kestrune.example.org>"
    CACHE STRING "Maintainer field of the Debian package")

target_compile_definitions(kestrune_core PRIVATE KESTRUNE_DESKTOP_ENTRY_ID="${KESTRUNE_DESKTOP_ENTRY_ID}")

set(packaging_src ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(desktop_entry ${packaging_out}/${KESTRUNE_DESKTOP_ENTRY_ID}.desktop)
set(metainfo ${packaging_out}/${KESTRUNE_DESKTOP_ENTRY_ID}.metainfo.xml)
configure_file(${packaging_src}/kestrune-downloader.desktop.in ${desktop_entry} @ONLY)
configure_file(${packaging_src}/kestrune-downloader.metainfo.xml.in ${metainfo} @ONLY)
configure_file(${packaging_src}/kestrune-downloader.1.in ${packaging_out}/kestrune-downloader.1 @ONLY)
configure_file(${packaging_src}/changelog ${packaging_out}/changelog @ONLY)

# The hardening Debian expects of a packaged program (lintian checks it).
target_link_options(kestrune-downloader PRIVATE -Wl,-z,relro -Wl,-z,now)

# PNG icons rendered from the SVG, and the compressed documents Debian expects.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(icon_svg ${packaging_src}/kestrune-downloader.svg)
set(packaging_outputs)
foreach(size 48 128 256)
  set(png ${packaging_out}/icons/${size}/${KESTRUNE_DESKTOP_ENTRY_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${png} ${icon_svg}
    DEPENDS ${icon_svg}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND packaging_outputs ${png})
endforeach()
foreach(doc kestrune-downloader.1 changelog)
  add_custom_command(OUTPUT ${packaging_out}/${doc}.gz
    COMMAND ${GZIP} -9nkf ${packaging_out}/${doc}
    DEPENDS ${packaging_out}/${doc}
    VERBATIM)
  list(APPEND packaging_outputs ${packaging_out}/${doc}.gz)
endforeach()
add_custom_target(kestrune_packaging_files ALL DEPENDS ${packaging_outputs})

# Install layout (relative to the prefix; the package uses /usr).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrune-downloader)
set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(TARGETS kestrune-downloader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${icon_svg} DESTINATION ${icon_dir}/scalable/apps RENAME ${KESTRUNE_DESKTOP_ENTRY_ID}.svg)
foreach(size 48 128 256)
  install(FILES ${packaging_out}/icons/${size}/${KESTRUNE_DESKTOP_ENTRY_ID}.png
          DESTINATION ${icon_dir}/${size}x${size}/apps)
endforeach()
install(FILES ${packaging_out}/kestrune-downloader.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
  ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
  ${PROJECT_SOURCE_DIR}/resources/font/LICENSE-OFL-1.1.txt
  ${packaging_src}/copyright
  ${packaging_out}/changelog.gz
  DESTINATION ${doc_dir})

# Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune-downloader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kestrune Downloader developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "downloader for the Kestrune voice-synthesis editor's installer")
set(CPACK_PACKAGE_CONTACT ${KESTRUNE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRUNE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTRUNE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program opens libcurl at its first transfer, libcrypto at its first
# digest and GLib at its first call, so the computed dependencies do not name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.87.0), libssl3 (>= 3.0), libglib2.0-0 (>= 2.74)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The folder chooser is the desktop's own (zenity or kdialog) when one is there.
# The desktop's proxy settings are read through glib-networking; an automatic
# configuration script needs libproxy's script engine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, xdg-utils, glib-networking, libproxy1-plugin-webkit")
# The summary above becomes the first line; empty lines separate paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Kestrune Downloader fetches the current Linux installer of the Kestrune
voice-synthesis editor from its maker and saves it in a folder of your
choice. One window walks through three pages: language and folder, the
download with its progress, and where the installer now lies.

The interface is in English, Japanese and Simplified Chinese. Docks and task
managers show the download's progress on the program's icon, and a desktop
notification tells when a download ends while another window is active.")
include(CPack)

# The package as a user receives it: made, unpacked (never installed), checked
# by lintian and the validators, and its program run to its first page.
if(KESTRUNE_BUILD_TESTS)
  enable_testing()
  set(package_test ${PROJECT_SOURCE_DIR}/tests/package/package-test.sh)
  set(package_dir ${PROJECT_BINARY_DIR}/package-test)
  add_test(NAME package.build COMMAND bash ${package_test} build ${PROJECT_BINARY_DIR} ${package_dir})
  set_tests_properties(package.build PROPERTIES FIXTURES_SETUP debian_package TIMEOUT 600)
  add_test(NAME package.contents-and-program
    COMMAND bash ${package_test} contents ${package_dir} ${KESTRUNE_DESKTOP_ENTRY_ID}
            $<$<TARGET_EXISTS:close-window>:$<TARGET_FILE:close-window>>)
  add_test(NAME package.lintian COMMAND bash ${package_test} lintian ${package_dir})
  set_tests_properties(package.contents-and-program package.lintian PROPERTIES
    FIXTURES_REQUIRED debian_package TIMEOUT 300)
  set_tests_properties(package.contents-and-program PROPERTIES SKIP_RETURN_CODE 77)

  # The real program on a private session bus: launcher progress and notices.
  kestrune_service_port(standin_port "${KESTRUNE_VERSION_ENDPOINT}")
  foreach(scenario success-in-background failure-in-background success-in-front
                   open-folder-in-file-manager open-folder-without-file-manager)
    add_test(NAME desktop.e2e-${scenario}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/desktop/desktop-e2e.sh ${scenario}
              $<TARGET_FILE:kestrune-downloader> $<TARGET_FILE:kestrune-standin>
              $<TARGET_FILE:close-window> ${standin_port} ${KESTRUNE_DESKTOP_ENTRY_ID})
    set_tests_properties(desktop.e2e-${scenario} PROPERTIES
      TIMEOUT 180 RESOURCE_LOCK standin-port SKIP_RETURN_CODE 77)
  endforeach()
endif()
