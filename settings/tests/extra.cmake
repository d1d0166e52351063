# A small language module with the template of the test topic: SettingsTest.rcc.
set(_set_dir ${CMAKE_CURRENT_LIST_DIR}/testlang/en)
set(_set_gen ${CMAKE_BINARY_DIR}/settings-testlang)
file(MAKE_DIRECTORY ${_set_gen})
file(WRITE ${_set_gen}/module.txt.in "ProductVersion=1.0.0.0\nLanguage=9\nCode=EN\n")
configure_file(${_set_gen}/module.txt.in ${_set_gen}/module.txt COPYONLY)
file(GLOB_RECURSE _set_files CONFIGURE_DEPENDS RELATIVE ${_set_dir} ${_set_dir}/*)
set(_set_qrc "<RCC>\n  <qresource prefix=\"/\">\n    <file alias=\"module.txt\">${_set_gen}/module.txt</file>\n")
foreach(f IN LISTS _set_files)
  string(APPEND _set_qrc "    <file alias=\"${f}\">${_set_dir}/${f}</file>\n")
endforeach()
string(APPEND _set_qrc "  </qresource>\n</RCC>\n")
file(WRITE ${_set_gen}/SettingsTest.qrc.in "${_set_qrc}")
configure_file(${_set_gen}/SettingsTest.qrc.in ${_set_gen}/SettingsTest.qrc COPYONLY)
qt6_add_binary_resources(settings_test_module ${_set_gen}/SettingsTest.qrc
                         DESTINATION ${CMAKE_BINARY_DIR}/bin/SettingsTest.rcc)
add_dependencies(${ZURUZI_TEST_EXE} settings_test_module)
add_dependencies(${ZURUZI_TEST_EXE} language_modules)
# The second workstation of the user file tests.
add_dependencies(${ZURUZI_TEST_EXE} users_writer)
# The card folder topic needs an application object that is also the card container: a test program
# with an entry of its own.
add_executable(settings_card_topic_tests ${CMAKE_CURRENT_LIST_DIR}/cardtopic/CardFolderTopicTest.cpp)
zuruzi_test_target_options(settings_card_topic_tests)
target_link_libraries(settings_card_topic_tests PRIVATE settings zuruzi_testsupport GTest::gtest)
add_dependencies(settings_card_topic_tests language_modules halmmc_good_HalMMC_TS)
gtest_discover_tests(settings_card_topic_tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 DISCOVERY_TIMEOUT 60)
# The browser stand-in of the update link tests, shared by the test program and the probe.
add_library(settings_url_recorder STATIC ${CMAKE_CURRENT_LIST_DIR}/updatelink/UrlRecorder.h)
set_target_properties(settings_url_recorder PROPERTIES LINKER_LANGUAGE CXX)
zuruzi_moc(settings_url_recorder "${CMAKE_CURRENT_LIST_DIR}/updatelink/UrlRecorder.h")
target_link_libraries(settings_url_recorder PUBLIC Qt6::Core Qt6::Gui)
target_link_libraries(${ZURUZI_TEST_EXE} PRIVATE settings_url_recorder)
# The update link topic as a program shows it; the tests copy it into folders of their own.
add_executable(settings_update_probe ${CMAKE_CURRENT_LIST_DIR}/updatelink/update_probe.cpp)
zuruzi_test_target_options(settings_update_probe)
target_link_libraries(settings_update_probe PRIVATE settings settings_url_recorder Qt6::Test)
add_dependencies(${ZURUZI_TEST_EXE} settings_update_probe)
# A second administrator's workstation editing the group definition file's lists.
add_executable(settings_group_probe ${CMAKE_CURRENT_LIST_DIR}/groupprobe/group_probe.cpp)
zuruzi_test_target_options(settings_group_probe)
target_link_libraries(settings_group_probe PRIVATE settings devconfig)
add_dependencies(${ZURUZI_TEST_EXE} settings_group_probe)
