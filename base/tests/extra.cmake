# A small program of the suite's kind, run by the tests to check the application object end to end.
add_executable(base_cmdline_probe ${CMAKE_CURRENT_LIST_DIR}/probe/cmdline_probe.cpp)
target_link_libraries(base_cmdline_probe PRIVATE base)
add_dependencies(${ZURUZI_TEST_EXE} base_cmdline_probe)

# A language module with a long string, for the resource-text tests.
qt6_add_binary_resources(base_test_module ${CMAKE_CURRENT_LIST_DIR}/data/testmodule.qrc
                         DESTINATION ${CMAKE_BINARY_DIR}/bin/BaseTestModule.rcc)
add_dependencies(${ZURUZI_TEST_EXE} base_test_module)
# A loadable module with version data of its own, for the version reader's tests.
add_library(zuruzi_version_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/data/version_probe.cpp)
target_include_directories(zuruzi_version_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zuruzi_version_probe PRIVATE Qt6::Core)
set_target_properties(zuruzi_version_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(${ZURUZI_TEST_EXE} zuruzi_version_probe)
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

# A file job run as a program, and a preloaded library that gives flock the rule of network file systems.
add_executable(filejob_helper ${CMAKE_CURRENT_LIST_DIR}/helper/filejob_helper.cpp)
target_link_libraries(filejob_helper PRIVATE base)
add_library(nfs_lock_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/shim/nfs_lock_shim.c)
target_link_libraries(nfs_lock_shim PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(nfs_lock_shim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin PREFIX "")
add_dependencies(${ZURUZI_TEST_EXE} filejob_helper nfs_lock_shim)
