# The test stand-in of the card-access module: one source, both names, and variants for the failure cases.
# Each variant lands in a folder of its own under bin/halmmc/<variant>/.
foreach(variant good noentry nullpos count56)
  foreach(name HalMMC HalMMC_TS)
    set(_t halmmc_${variant}_${name})
    add_library(${_t} MODULE ${CMAKE_CURRENT_LIST_DIR}/module/halmmc_test.cpp)
    target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${_t} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/halmmc/${variant})
    if(variant STREQUAL "noentry")
      target_compile_definitions(${_t} PRIVATE HL_NO_ENTRY)
    elseif(variant STREQUAL "nullpos")
      target_compile_definitions(${_t} PRIVATE HL_NULL_POSITION)
    elseif(variant STREQUAL "count56")
      target_compile_definitions(${_t} PRIVATE HL_COUNT_56)
    endif()
    add_dependencies(${ZURUZI_TEST_EXE} ${_t})
  endforeach()
endforeach()

# Block devices as libudev sees them, simulated by umockdev: a test program of its own, run by umockdev-run.
add_executable(cards_udev_tests ${CMAKE_CURRENT_LIST_DIR}/udev/GetDrivesUdevTest.cpp)
target_link_libraries(cards_udev_tests PRIVATE cards zuruzi_testsupport GTest::gtest)
find_program(UMOCKDEV_RUN umockdev-run)
set(_udev_dir ${CMAKE_CURRENT_LIST_DIR}/udev)
if(UMOCKDEV_RUN)
  add_test(NAME cards_udev_tests COMMAND ${UMOCKDEV_RUN}
    -d ${_udev_dir}/voicetracer.umockdev -d ${_udev_dir}/philips-mixedcase.umockdev
    -d ${_udev_dir}/fixed-disk.umockdev -d ${_udev_dir}/halvorn-reader.umockdev
    -- $<TARGET_FILE:cards_udev_tests>)
else()
  # Without umockdev (scripts/install-deps.sh installs it) the test reports itself skipped.
  add_test(NAME cards_udev_tests COMMAND sh -c "echo 'umockdev-run missing'; exit 77")
  set_tests_properties(cards_udev_tests PROPERTIES SKIP_RETURN_CODE 77)
endif()
set_tests_properties(cards_udev_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

# A program that posts a window message, as another process of the user would.
add_executable(cards_post_message ${CMAKE_CURRENT_LIST_DIR}/helpers/post_message.cpp)
target_link_libraries(cards_post_message PRIVATE platform)
add_dependencies(${ZURUZI_TEST_EXE} cards_post_message)

# A stand-in UDisks2 service for the eject tests, on a private bus the test starts.
add_executable(cards_fake_udisks ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_udisks.cpp)
target_link_libraries(cards_fake_udisks PRIVATE Qt6::Core Qt6::DBus)
add_dependencies(${ZURUZI_TEST_EXE} cards_fake_udisks)

# The real udev monitor under umockdev (its C library emits the device events): run by umockdev-wrapper.
pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)
if(UMOCKDEV_FOUND AND UMOCKDEV_WRAPPER)
  add_executable(cards_udev_monitor_tests ${CMAKE_CURRENT_LIST_DIR}/udev/DetectorUdevTest.cpp)
  target_link_libraries(cards_udev_monitor_tests PRIVATE cards zuruzi_testsupport GTest::gtest PkgConfig::UMOCKDEV)
  add_test(NAME cards_udev_monitor_tests COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:cards_udev_monitor_tests>)
else()
  add_test(NAME cards_udev_monitor_tests COMMAND sh -c "echo 'libumockdev-dev missing'; exit 77")
  set_tests_properties(cards_udev_monitor_tests PROPERTIES SKIP_RETURN_CODE 77)
endif()
set_tests_properties(cards_udev_monitor_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
