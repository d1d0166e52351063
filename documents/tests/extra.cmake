add_dependencies(${ZURUZI_TEST_EXE} language_modules)
# Another workstation appending release steps, for the tests of programs writing one log together.
add_executable(documents_doclog_append ${CMAKE_CURRENT_LIST_DIR}/helpers/doclog_append.cpp)
target_link_libraries(documents_doclog_append PRIVATE documents)
add_dependencies(${ZURUZI_TEST_EXE} documents_doclog_append)
# A stand-in word processor and text program that records its arguments.
add_executable(documents_fake_soffice ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_soffice.cpp)
target_link_libraries(documents_fake_soffice PRIVATE Qt6::Core)
add_dependencies(${ZURUZI_TEST_EXE} documents_fake_soffice)
# A small text program with a window whose title can be changed from outside.
add_executable(documents_stand_in_editor ${CMAKE_CURRENT_LIST_DIR}/helpers/stand_in_editor.cpp)
target_link_libraries(documents_stand_in_editor PRIVATE Qt6::Widgets)
add_dependencies(${ZURUZI_TEST_EXE} documents_stand_in_editor)
