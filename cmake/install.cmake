# Install rules: the program in bin, its own shared libraries and the
# dial-up module in a private lib/vellumo found through a relative RPATH,
# its data under share/vellumo, and the desktop's files where the desktop
# looks for them. Works for any prefix; the package uses /usr.
include(GNUInstallDirs)

set(VELLUMO_PRIVATE_LIBDIR lib/vellumo)
set(VELLUMO_DATADIR ${CMAKE_INSTALL_DATADIR}/vellumo)

set_target_properties(vellumo PROPERTIES INSTALL_RPATH "$ORIGIN/../${VELLUMO_PRIVATE_LIBDIR}")
install(TARGETS vellumo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(library Print internet Panekit)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${VELLUMO_PRIVATE_LIBDIR} NAMELINK_SKIP)
  endif()
endforeach()
if(TARGET dialup)
  install(TARGETS dialup LIBRARY DESTINATION ${VELLUMO_PRIVATE_LIBDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/resources/help.htm DESTINATION ${VELLUMO_DATADIR})

set(desktop ${CMAKE_SOURCE_DIR}/resources/desktop)
install(FILES ${desktop}/vellumo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop}/org.vellumo.vellumo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/vellumo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
file(GLOB icon_sizes LIST_DIRECTORIES true RELATIVE ${desktop}/icons ${desktop}/icons/*x*)
foreach(size ${icon_sizes})
  install(FILES ${desktop}/icons/${size}/vellumo.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

# Manual pages and the package's changelog go compressed, as Debian wants
# them; -n keeps the build reproducible.
find_program(GZIP gzip REQUIRED)
function(vellumo_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${GZIP} -9n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()
set(man_gz ${CMAKE_CURRENT_BINARY_DIR}/vellumo.1.gz)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
vellumo_gzip(${desktop}/vellumo.1 ${man_gz})
vellumo_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog_gz})
add_custom_target(vellumo_install_files ALL DEPENDS ${man_gz} ${changelog_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vellumo)

# The user service starts the program where this install puts it: the
# prefix is the one of the install (cmake --install --prefix), not of the
# configuration.
install(CODE "
  file(READ \"${desktop}/vellumo.service\" service)
  string(REPLACE /usr/bin/vellumo \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vellumo\" service \"\${service}\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/vellumo.service\")
  message(STATUS \"Installing: \${unit}\")
  file(WRITE \"\${unit}\" \"\${service}\")
")
