# A program that encrypts and decrypts a dictation in place until the tests kill it.
add_executable(dictfile_crypt_probe ${CMAKE_CURRENT_LIST_DIR}/probe/crypt_probe.cpp)
target_link_libraries(dictfile_crypt_probe PRIVATE dictfile)
add_dependencies(${ZURUZI_TEST_EXE} dictfile_crypt_probe)

# The dialog tests load the language modules.
add_dependencies(${ZURUZI_TEST_EXE} language_modules)
