# A test application: the service wiring of a program made of every library built so far. It links the
# shared library of every component, so the slots of every library register themselves.
add_executable(audio_wiring_probe ${CMAKE_CURRENT_LIST_DIR}/probe/wiring_probe.cpp)
target_link_libraries(audio_wiring_probe PRIVATE zuruzi)
add_dependencies(${ZURUZI_TEST_EXE} audio_wiring_probe)
# A second program that holds the hardware on a port, or asks the id of the hardware on a port.
add_executable(audio_hardware_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/hardware_probe.cpp)
target_link_libraries(audio_hardware_probe PRIVATE audio)
add_dependencies(${ZURUZI_TEST_EXE} audio_hardware_probe)

# The stand-in for the HID microphone's service program.
add_executable(audio_hid_service ${CMAKE_CURRENT_LIST_DIR}/service/hid_service.cpp)
target_link_libraries(audio_hid_service PRIVATE audio)
add_dependencies(${ZURUZI_TEST_EXE} audio_hid_service)

# The control device of the ALSA tests, and the card-access test module for the redirected device lists.
add_library(audio_test_ctl MODULE ${CMAKE_CURRENT_LIST_DIR}/alsa/test_ctl.cpp)
target_link_libraries(audio_test_ctl PRIVATE PkgConfig::ALSA)
# ALSA finds a plug-in by its versioned entry symbol, which the headers define only for PIC builds.
target_compile_definitions(audio_test_ctl PRIVATE PIC)
set_target_properties(audio_test_ctl PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/alsa)
add_dependencies(${ZURUZI_TEST_EXE} audio_test_ctl halmmc_good_HalMMC_TS)
# The slider and meter tests read the texts, template and segment pictures of the English module.
add_dependencies(${ZURUZI_TEST_EXE} language_modules)
# The PCM of the player and recorder tests: a capture file that runs dry, and a device that vanishes.
add_library(audio_test_pcm MODULE ${CMAKE_CURRENT_LIST_DIR}/alsa/test_pcm.cpp)
target_link_libraries(audio_test_pcm PRIVATE PkgConfig::ALSA)
target_compile_definitions(audio_test_pcm PRIVATE PIC)
set_target_properties(audio_test_pcm PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/alsa)
add_dependencies(${ZURUZI_TEST_EXE} audio_test_pcm)
# A recorder in a process of its own, for the full-disk and kill tests.
add_executable(audio_record_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/record_probe.cpp)
target_link_libraries(audio_record_probe PRIVATE audio)
add_dependencies(${ZURUZI_TEST_EXE} audio_record_probe)
