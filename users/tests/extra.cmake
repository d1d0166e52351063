# A second program that reads and writes the same user definition file as the tests do, and the
# language module whose texts the records use.
add_executable(users_writer ${CMAKE_CURRENT_LIST_DIR}/helpers/users_writer.cpp)
target_link_libraries(users_writer PRIVATE users)
add_dependencies(${ZURUZI_TEST_EXE} users_writer language_modules)
# A program with a user container, copied by the tests into folders of their own (its program folder).
add_executable(users_config_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/config_probe.cpp)
target_link_libraries(users_config_probe PRIVATE users)
add_dependencies(${ZURUZI_TEST_EXE} users_config_probe)
