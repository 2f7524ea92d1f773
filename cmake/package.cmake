# What the .deb holds (`make deb` stages it with `cmake --install --strip`).
set(ZORQ_PKG_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ZORQ_PKG_LIBDIR lib/zerlap-orvan)

install(TARGETS zerlap-orvan RUNTIME DESTINATION bin)
if(TARGET zorq-helper)
  install(TARGETS zorq-helper RUNTIME DESTINATION ${ZORQ_PKG_LIBDIR})
endif()
install(TARGETS zorq-diag RUNTIME DESTINATION ${ZORQ_PKG_LIBDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(TARGET zorq-window-module)
  # Loaded with dlopen, never run: not executable.
  install(TARGETS zorq-window-module LIBRARY DESTINATION ${ZORQ_PKG_LIBDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
if(TARGET zorq-webext)
  install(TARGETS zorq-webext LIBRARY DESTINATION ${ZORQ_PKG_LIBDIR}/web-extensions
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
if(TARGET zorq-pdf)
  install(TARGETS zorq-pdf LIBRARY DESTINATION ${ZORQ_PKG_LIBDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

install(FILES ${ZORQ_PKG_DIR}/org.zerlap.orvan.helper.policy DESTINATION share/polkit-1/actions)
install(FILES ${ZORQ_PKG_DIR}/org.zerlap.orvan.desktop DESTINATION share/applications)
install(FILES ${ZORQ_PKG_DIR}/org.zerlap.orvan.metainfo.xml DESTINATION share/metainfo)
install(FILES ${ZORQ_PKG_DIR}/zerlap-orvan-agent.service DESTINATION lib/systemd/user)
foreach(icon "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${ZORQ_PKG_DIR}/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
    RENAME org.zerlap.orvan.png)
endforeach()
install(FILES ${ZORQ_PKG_DIR}/icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME org.zerlap.orvan.svg)

# Compressed as Debian wants them: -9, without name or time stamp.
set(ZORQ_PKG_GZ "")
foreach(pair "zerlap-orvan.1:share/man/man1" "changelog:share/doc/zerlap-orvan")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 file)
  list(GET pair 1 dest)
  set(out ${CMAKE_BINARY_DIR}/packaging/${file}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${ZORQ_PKG_DIR}/${file} ${out}
    DEPENDS ${ZORQ_PKG_DIR}/${file} VERBATIM)
  list(APPEND ZORQ_PKG_GZ ${out})
  install(FILES ${out} DESTINATION ${dest})
endforeach()
add_custom_target(zorq-package-docs ALL DEPENDS ${ZORQ_PKG_GZ})
install(FILES ${ZORQ_PKG_DIR}/copyright DESTINATION share/doc/zerlap-orvan)
install(FILES ${ZORQ_PKG_DIR}/lintian-overrides DESTINATION share/lintian/overrides RENAME zerlap-orvan)
