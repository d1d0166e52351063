# A program that encrypts and decrypts a dictation in place until the tests kill it.
add_executable(dictfile_crypt_probe ${CMAKE_CURRENT_LIST_DIR}/probe/crypt_probe.cpp)
target_link_libraries(dictfile_crypt_probe PRIVATE dictfile)
add_dependencies(${ZURUZI_TEST_EXE} dictfile_crypt_probe)
# A program that rebuilds a dictation's header, run under strace to see its flushes.
add_executable(dictfile_rebuild_probe ${CMAKE_CURRENT_LIST_DIR}/probe/rebuild_probe.cpp)
target_link_libraries(dictfile_rebuild_probe PRIVATE dictfile)
add_dependencies(${ZURUZI_TEST_EXE} dictfile_rebuild_probe)

# The dialog tests load the language modules.
add_dependencies(${ZURUZI_TEST_EXE} language_modules)
# A program that writes its arguments to a file, started as the associated dictation program.
add_executable(dictfile_argv_writer ${CMAKE_CURRENT_LIST_DIR}/helpers/argv_writer.cpp)
add_dependencies(${ZURUZI_TEST_EXE} dictfile_argv_writer)
# A converter plug-in that the save-as tests load from a private plug-in folder.
add_library(dictfile_conv_test MODULE ${CMAKE_CURRENT_LIST_DIR}/helpers/conv_test.cpp)
set_target_properties(dictfile_conv_test PROPERTIES PREFIX "" OUTPUT_NAME "convtest"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testplugins)
add_dependencies(${ZURUZI_TEST_EXE} dictfile_conv_test convwav)
# A second workstation holding a dictation open for writing.
add_executable(dictfile_hold_probe ${CMAKE_CURRENT_LIST_DIR}/probe/hold_probe.cpp)
target_link_libraries(dictfile_hold_probe PRIVATE dictfile)
add_dependencies(${ZURUZI_TEST_EXE} dictfile_hold_probe)
# The share shim (platform's tests): a folder that refuses to rename or remove open files.
add_dependencies(${ZURUZI_TEST_EXE} share_shim)
