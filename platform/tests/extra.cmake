# A second program that writes the same INI or registry file as the tests do.
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/helpers/settings_writer.cpp)
target_link_libraries(settings_writer PRIVATE platform)
add_dependencies(${ZURUZI_TEST_EXE} settings_writer)
