# The dictation types and the suite's entry for them; "xdg-mime default zuruzi-dictation.desktop
# audio/x-dss" (or the association service) makes it the default application.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zuruzi-dictation.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zuruzi-dictation.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
