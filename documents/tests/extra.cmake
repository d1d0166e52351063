# A test application: the service wiring of a program made of every library built so far. It links the
# shared library of every component, so the slots of every library register themselves.
add_executable(documents_wiring_probe ${CMAKE_CURRENT_LIST_DIR}/probe/wiring_probe.cpp)
target_link_libraries(documents_wiring_probe PRIVATE zuruzi)
add_dependencies(${ZURUZI_TEST_EXE} documents_wiring_probe)
add_dependencies(${ZURUZI_TEST_EXE} language_modules)
# Another workstation appending release steps, for the tests of programs writing one log together.
add_executable(documents_doclog_append ${CMAKE_CURRENT_LIST_DIR}/helpers/doclog_append.cpp)
target_link_libraries(documents_doclog_append PRIVATE documents)
add_dependencies(${ZURUZI_TEST_EXE} documents_doclog_append)
