# The dictation types. The entry of the program that plays them ("zuruzi-dictation.desktop") is written by
# the association service when a player is chosen; the suite installs no player of its own.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zuruzi-dictation.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
