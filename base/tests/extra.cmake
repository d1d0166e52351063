# A small program of the suite's kind, run by the tests to check the application object end to end.
add_executable(base_cmdline_probe ${CMAKE_CURRENT_LIST_DIR}/probe/cmdline_probe.cpp)
target_link_libraries(base_cmdline_probe PRIVATE base)
add_dependencies(${ZURUZI_TEST_EXE} base_cmdline_probe)

# A language module with a long string, for the resource-text tests.
qt6_add_binary_resources(base_test_module ${CMAKE_CURRENT_LIST_DIR}/data/testmodule.qrc
                         DESTINATION ${CMAKE_BINARY_DIR}/bin/BaseTestModule.rcc)
add_dependencies(${ZURUZI_TEST_EXE} base_test_module)
# A loadable module with version data of its own, for the version reader's tests.
add_library(zuruzi_version_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/data/version_probe.cpp)
target_include_directories(zuruzi_version_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zuruzi_version_probe PRIVATE Qt6::Core)
set_target_properties(zuruzi_version_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(${ZURUZI_TEST_EXE} zuruzi_version_probe)
