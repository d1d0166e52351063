# A small program of the suite's kind, run by the tests to check the application object end to end.
add_executable(base_cmdline_probe ${CMAKE_CURRENT_LIST_DIR}/probe/cmdline_probe.cpp)
target_link_libraries(base_cmdline_probe PRIVATE base)
add_dependencies(${ZURUZI_TEST_EXE} base_cmdline_probe)

# A language module with a long string, for the resource-text tests.
qt6_add_binary_resources(base_test_module ${CMAKE_CURRENT_LIST_DIR}/data/testmodule.qrc
                         DESTINATION ${CMAKE_BINARY_DIR}/bin/BaseTestModule.rcc)
add_dependencies(${ZURUZI_TEST_EXE} base_test_module)
