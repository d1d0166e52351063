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
install(CODE "execute_process(COMMAND \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/zuruzi/zuruzi-machine-defaults\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zuruzi/machine-defaults.reg\" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(WARNING \"the default machine settings were not written (\${_rc})\")
endif()")
