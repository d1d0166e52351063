# The tests' own entry: the application object is a QApplication and a plain collaboration client, so
# the lists find the card container and the user container as in a client program.
target_sources(${ZURUZI_TEST_EXE} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/entry/devconfig_main.cpp)
add_dependencies(${ZURUZI_TEST_EXE} language_modules)
