# The default machine settings: installed beside the library's data and written into the machine store
# at install time by the small loader (values the store already holds are kept).
include(GNUInstallDirs)
target_compile_definitions(users PRIVATE
  ZURUZI_MACHINE_DEFAULTS_SOURCE="${CMAKE_CURRENT_LIST_DIR}/machine-defaults.reg"
  ZURUZI_MACHINE_DEFAULTS_INSTALLED="${CMAKE_INSTALL_FULL_DATADIR}/zuruzi/machine-defaults.reg")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/machine-defaults.reg DESTINATION ${CMAKE_INSTALL_DATADIR}/zuruzi)
add_executable(zuruzi-machine-defaults ${CMAKE_CURRENT_LIST_DIR}/load_machine_defaults.cpp)
zuruzi_product_options(zuruzi-machine-defaults)
target_link_libraries(zuruzi-machine-defaults PRIVATE users)
install(TARGETS zuruzi-machine-defaults RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zuruzi)
# The machine store of an install lies under the prefix (etc/xdg; /etc/xdg for the prefix /usr).
install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  set(_store \"/etc/xdg/Halvorn Systems GmbH/registry.reg\")
else()
  set(_store \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/Halvorn Systems GmbH/registry.reg\")
endif()
execute_process(COMMAND \${CMAKE_COMMAND} -E env \"ZURUZI_REGISTRY_MACHINE=\$ENV{DESTDIR}\${_store}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/zuruzi/zuruzi-machine-defaults\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zuruzi/machine-defaults.reg\" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(WARNING \"the default machine settings were not written (\${_rc})\")
endif()")
