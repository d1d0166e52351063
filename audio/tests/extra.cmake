# A second program that holds the hardware on a port, or asks the id of the hardware on a port.
add_executable(audio_hardware_probe ${CMAKE_CURRENT_LIST_DIR}/helpers/hardware_probe.cpp)
target_link_libraries(audio_hardware_probe PRIVATE audio)
add_dependencies(${ZURUZI_TEST_EXE} audio_hardware_probe)

# The stand-in for the HID microphone's service program.
add_executable(audio_hid_service ${CMAKE_CURRENT_LIST_DIR}/service/hid_service.cpp)
target_link_libraries(audio_hid_service PRIVATE audio)
add_dependencies(${ZURUZI_TEST_EXE} audio_hid_service)
