# A small language module with the texts, templates and accelerator tables the tests use, and the helper
# program that plays a program instance.
set(_testlang_dir ${CMAKE_CURRENT_LIST_DIR}/testlang)
set(_testlang_gen ${CMAKE_BINARY_DIR}/testlang)
file(MAKE_DIRECTORY ${_testlang_gen})
file(WRITE ${_testlang_gen}/module.txt.in "ProductVersion=1.0.0.0\nLanguage=9\nCode=EN\n")
configure_file(${_testlang_gen}/module.txt.in ${_testlang_gen}/module.txt COPYONLY)
file(GLOB_RECURSE _testlang_files CONFIGURE_DEPENDS RELATIVE ${_testlang_dir} ${_testlang_dir}/*)
set(_qrc "<RCC>\n  <qresource prefix=\"/\">\n    <file alias=\"module.txt\">${_testlang_gen}/module.txt</file>\n")
foreach(f IN LISTS _testlang_files)
  string(APPEND _qrc "    <file alias=\"${f}\">${_testlang_dir}/${f}</file>\n")
endforeach()
string(APPEND _qrc "  </qresource>\n</RCC>\n")
file(WRITE ${_testlang_gen}/TestResource.qrc.in "${_qrc}")
configure_file(${_testlang_gen}/TestResource.qrc.in ${_testlang_gen}/TestResource.qrc COPYONLY)
qt6_add_binary_resources(test_language_module ${_testlang_gen}/TestResource.qrc
                         DESTINATION ${CMAKE_BINARY_DIR}/bin/TestResource.rcc)
add_dependencies(${ZURUZI_TEST_EXE} test_language_module language_modules)

add_executable(instance_helper ${CMAKE_CURRENT_LIST_DIR}/helper/instance_helper.cpp)
target_link_libraries(instance_helper PRIVATE base)
add_dependencies(${ZURUZI_TEST_EXE} instance_helper)
