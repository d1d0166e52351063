# A second program that reads and writes the same user definition file as the tests do, and the
# language module whose texts the records use.
add_executable(users_writer ${CMAKE_CURRENT_LIST_DIR}/helpers/users_writer.cpp)
target_link_libraries(users_writer PRIVATE users)
add_dependencies(${ZURUZI_TEST_EXE} users_writer language_modules)
