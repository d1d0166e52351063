# A second program that writes the same INI or registry file as the tests do.
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/helpers/settings_writer.cpp)
target_link_libraries(settings_writer PRIVATE platform)
add_dependencies(${ZURUZI_TEST_EXE} settings_writer)
# A preloaded library that makes a folder refuse to rename or remove a file that is open (EBUSY).
add_library(busy_rename_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/shim/busy_rename_shim.c)
target_link_libraries(busy_rename_shim PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(busy_rename_shim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin PREFIX "")
add_dependencies(${ZURUZI_TEST_EXE} busy_rename_shim)
