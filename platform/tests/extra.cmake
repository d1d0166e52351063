# A second program that writes the same INI or registry file as the tests do.
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/helpers/settings_writer.cpp)
target_link_libraries(settings_writer PRIVATE platform)
add_dependencies(${ZURUZI_TEST_EXE} settings_writer)
# A preloaded library that makes a folder look like a share's: FUSE, refusing to rename or remove a file
# that is open (EBUSY; a refused rename removes its target first), opens that miss a file or read it torn.
add_library(share_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/shim/share_shim.c)
target_link_libraries(share_shim PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(share_shim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin PREFIX "")
add_dependencies(${ZURUZI_TEST_EXE} share_shim)
