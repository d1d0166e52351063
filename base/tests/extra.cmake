# A loadable module with version data of its own, for the version reader's tests.
add_library(zuruzi_version_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/data/version_probe.cpp)
target_include_directories(zuruzi_version_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zuruzi_version_probe PRIVATE Qt6::Core)
set_target_properties(zuruzi_version_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(${ZURUZI_TEST_EXE} zuruzi_version_probe)
