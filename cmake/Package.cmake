# The portable folder and the Debian packages.
#
# cmake --install <build> --prefix DIR: the portable program folder (every
# component but the packages' own files, which are EXCLUDE_FROM_ALL), with the
# file "portable" that keeps every file beside the programs.
#
# cpack (scripts/package.sh): two packages from the components
#   vornilex  the program folder in /usr/lib/vornilex (everything installed
#             without a component), launchers in /usr/bin, desktop entry,
#             icons, AppStream data, manual pages;
#   vornterm  the term server: /usr/bin/vornterm, /etc/vornterm, a systemd
#             unit and its system user.

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_out ${PROJECT_BINARY_DIR}/packaging)
set(VORN_APP_ID org.vornilex.Vornilex)
file(MAKE_DIRECTORY ${_out})

# The marker of the portable layout: only in the portable folder.
file(WRITE ${_out}/portable "")
install(FILES ${_out}/portable DESTINATION . COMPONENT portable)

# Launchers: links into the program folder (the programs find their folder
# through /proc/self/exe, so a link is enough).
foreach(_pair "vornilex:vorn" "vorndict:vorndict")
  string(REPLACE ":" ";" _pair ${_pair})
  list(GET _pair 0 _name)
  list(GET _pair 1 _target)
  file(MAKE_DIRECTORY ${_out}/bin)
  file(CREATE_LINK ../lib/vornilex/${_target} ${_out}/bin/${_name} SYMBOLIC)
  install(FILES ${_out}/bin/${_name} DESTINATION /usr/bin COMPONENT vornilex EXCLUDE_FROM_ALL)
endforeach()
install(TARGETS vornterm DESTINATION /usr/bin COMPONENT vornterm EXCLUDE_FROM_ALL)

# Manual pages, gzip -9n as Debian wants them.
find_program(VORN_GZIP gzip REQUIRED)
foreach(_page vornilex vorndict vornterm)
  configure_file(${_pkg}/${_page}.1 ${_out}/${_page}.1 @ONLY)
  execute_process(COMMAND ${VORN_GZIP} -9nf ${_out}/${_page}.1)
  set(_component vornilex)
  if(_page STREQUAL "vornterm")
    set(_component vornterm)
  endif()
  install(FILES ${_out}/${_page}.1.gz DESTINATION /usr/share/man/man1
          COMPONENT ${_component} EXCLUDE_FROM_ALL)
endforeach()

# Desktop entry, AppStream data, icons.
configure_file(${_pkg}/${VORN_APP_ID}.metainfo.xml ${_out}/${VORN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg}/${VORN_APP_ID}.desktop DESTINATION /usr/share/applications
        COMPONENT vornilex EXCLUDE_FROM_ALL)
install(FILES ${_out}/${VORN_APP_ID}.metainfo.xml DESTINATION /usr/share/metainfo
        COMPONENT vornilex EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vornilex.svg
        DESTINATION /usr/share/icons/hicolor/scalable/apps RENAME ${VORN_APP_ID}.svg
        COMPONENT vornilex EXCLUDE_FROM_ALL)
find_program(VORN_RSVG rsvg-convert)
if(VORN_RSVG)
  set(_pngs)
  foreach(_size 16 22 24 32 48 64 128 256)
    set(_png ${_out}/icons/${_size}/${VORN_APP_ID}.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/icons/${_size}
      COMMAND ${VORN_RSVG} -w ${_size} -h ${_size} -o ${_png} ${PROJECT_SOURCE_DIR}/data/icons/vornilex.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/data/icons/vornilex.svg VERBATIM)
    list(APPEND _pngs ${_png})
    install(FILES ${_png} DESTINATION /usr/share/icons/hicolor/${_size}x${_size}/apps
            COMPONENT vornilex EXCLUDE_FROM_ALL)
  endforeach()
  add_custom_target(vorn_icons ALL DEPENDS ${_pngs})
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): no PNG icons for the package")
endif()

# The term server's service.
install(FILES ${_pkg}/vornterm.conf DESTINATION /etc/vornterm
        COMPONENT vornterm EXCLUDE_FROM_ALL)
install(FILES ${_pkg}/vornterm.service DESTINATION /usr/lib/systemd/system
        COMPONENT vornterm EXCLUDE_FROM_ALL)
install(FILES ${_pkg}/vornterm.sysusers DESTINATION /usr/lib/sysusers.d RENAME vornterm.conf
        COMPONENT vornterm EXCLUDE_FROM_ALL)

# Copyright files and changelogs.
foreach(_p vornilex vornterm)
  install(FILES ${_pkg}/copyright DESTINATION /usr/share/doc/${_p}
          COMPONENT ${_p} EXCLUDE_FROM_ALL)
  configure_file(${_pkg}/changelog ${_out}/doc/${_p}/changelog @ONLY)
  execute_process(COMMAND ${VORN_GZIP} -9nf ${_out}/doc/${_p}/changelog)
  install(FILES ${_out}/doc/${_p}/changelog.gz DESTINATION /usr/share/doc/${_p}
          COMPONENT ${_p} EXCLUDE_FROM_ALL)
endforeach()

# CPack: one package per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornilex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vornilex maintainers <maintainers@vornilex.example.org>")
set(CPACK_PACKAGE_VENDOR "Vornilex")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/deb)
# Absolute destinations (/usr/bin, /usr/share, /etc) need DESTDIR staging;
# the program folder's relative ones land under this prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr/lib/vornilex)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr/lib/vornilex)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vornilex vornterm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vornilex.example.org/")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_VORNILEX_PACKAGE_NAME vornilex)
set(CPACK_DEBIAN_VORNILEX_PACKAGE_SECTION text)
# Plugins and data that dpkg-shlibdeps cannot see: the X11 platform plugin,
# the SVG icon plugin, a font with Chinese characters.
set(CPACK_DEBIAN_VORNILEX_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_VORNILEX_PACKAGE_RECOMMENDS
    "gnome-keyring | kwalletmanager | keepassxc, xdg-desktop-portal, espeak-ng-data")
set(CPACK_COMPONENT_VORNILEX_DESCRIPTION
    "dictionary and translation assistant for Chinese speakers\nVornilex looks up words, phrases and texts between Chinese and a foreign\nlanguage (English by default): local dictionaries answer at once, online\ndictionary, example-sentence and translation services follow.")

set(CPACK_DEBIAN_VORNTERM_PACKAGE_NAME vornterm)
set(CPACK_DEBIAN_VORNTERM_PACKAGE_SECTION net)
set(CPACK_DEBIAN_VORNTERM_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_VORNTERM_PACKAGE_RECOMMENDS "wordnet-base")
set(CPACK_DEBIAN_VORNTERM_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_COMPONENT_VORNTERM_DESCRIPTION
    "team term server of the Vornilex shared dictionary\nvornterm keeps a team's terminology in one store (SQLite or PostgreSQL) and\nanswers the shared-dictionary lookups of every member's Vornilex.")
foreach(_script postinst prerm postrm)
  configure_file(${_pkg}/vornterm.${_script} ${_out}/vornterm/${_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
file(WRITE ${_out}/vornterm/conffiles "/etc/vornterm/vornterm.conf\n")
set(CPACK_DEBIAN_VORNTERM_PACKAGE_CONTROL_EXTRA
    "${_out}/vornterm/postinst;${_out}/vornterm/prerm;${_out}/vornterm/postrm;${_out}/vornterm/conffiles")
set(CPACK_DEBIAN_VORNTERM_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
