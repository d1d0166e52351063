# The wizard's menu entry. It names the installed program by its full path, so it is written at install
# time, when the prefix is known.
include(GNUInstallDirs)
install(CODE "
  set(PLEXWAND_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/plexwand\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/plexwand.desktop.in\" \"${CMAKE_CURRENT_BINARY_DIR}/plexwand.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/plexwand.desktop\")
")
