# Another program appending to the protocol, for the tests of programs writing together.
add_executable(history_protocol_append ${CMAKE_CURRENT_LIST_DIR}/helpers/protocol_append.cpp)
target_link_libraries(history_protocol_append PRIVATE history)
add_dependencies(${ZURUZI_TEST_EXE} history_protocol_append language_modules)
# Another program writing histories and deletion indexes, for the tests of programs writing together.
add_executable(history_append ${CMAKE_CURRENT_LIST_DIR}/helpers/history_append.cpp)
target_link_libraries(history_append PRIVATE history)
add_dependencies(${ZURUZI_TEST_EXE} history_append share_shim)
