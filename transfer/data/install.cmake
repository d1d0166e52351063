# The program's desktop entries and icon. The entries name the installed program by its full path, so
# they are written at install time, when the prefix is known; the autostart entry goes under the
# prefix's etc/xdg/autostart (for the prefix /usr: /etc/xdg/autostart).
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vessikon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(CODE "
  set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(VESSIKON_EXEC \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/vessikon\")
  if(_prefix STREQUAL \"/usr\")
    set(_xdg \"/etc/xdg\")
  else()
    set(_xdg \"\${_prefix}/etc/xdg\")
  endif()
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/vessikon.desktop.in\" \"${CMAKE_CURRENT_BINARY_DIR}/vessikon.desktop\" @ONLY)
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/vessikon-autostart.desktop.in\" \"${CMAKE_CURRENT_BINARY_DIR}/autostart/vessikon.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\$ENV{DESTDIR}\${_prefix}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/vessikon.desktop\")
  file(INSTALL DESTINATION \"\$ENV{DESTDIR}\${_xdg}/autostart\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/autostart/vessikon.desktop\")
")
