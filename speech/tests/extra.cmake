# The stand-in speech server and a second client, run as processes of their own on the tests' folders.
add_executable(fourvoice_server ${CMAKE_CURRENT_LIST_DIR}/servers/fourvoice_server.cpp)
target_include_directories(fourvoice_server PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fourvoice_server PRIVATE dictfile ${CMAKE_DL_LIBS})
add_executable(fourvoice_client ${CMAKE_CURRENT_LIST_DIR}/helpers/fourvoice_client.cpp)
target_link_libraries(fourvoice_client PRIVATE speech)
add_executable(handoff_client ${CMAKE_CURRENT_LIST_DIR}/helpers/handoff_client.cpp)
target_link_libraries(handoff_client PRIVATE speech)
# The two quality modules, copied by the tests into a plug-in folder of their own; never installed.
add_library(speech_sonvert_test MODULE ${CMAKE_CURRENT_LIST_DIR}/plugins/sonvert_test.cpp)
target_link_libraries(speech_sonvert_test PRIVATE dictfile)
add_library(speech_dyncheck_test MODULE ${CMAKE_CURRENT_LIST_DIR}/plugins/dyncheck_test.cpp)
target_include_directories(speech_dyncheck_test PRIVATE ${PROJECT_SOURCE_DIR})
foreach(module speech_sonvert_test speech_dyncheck_test)
  set_target_properties(${module} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testplugins/speech)
endforeach()
set_target_properties(speech_sonvert_test PROPERTIES OUTPUT_NAME "Sonvert")
set_target_properties(speech_dyncheck_test PROPERTIES OUTPUT_NAME "DynCheck")
add_dependencies(${ZURUZI_TEST_EXE} fourvoice_server fourvoice_client handoff_client speech_sonvert_test speech_dyncheck_test
                 language_modules)
# The speech engine module of the tests, over PocketSphinx; copied by the tests into their plug-in folder
# as speech/dgnengine.so, never installed.
# (no imported target: the package names an include folder it does not ship)
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
pkg_get_variable(POCKETSPHINX_MODELDIR pocketsphinx modeldir)
add_library(speech_dgnengine_test MODULE ${CMAKE_CURRENT_LIST_DIR}/engine/dgnengine.cpp)
target_include_directories(speech_dgnengine_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(speech_dgnengine_test PRIVATE ${POCKETSPHINX_CFLAGS})
target_link_libraries(speech_dgnengine_test PRIVATE ${POCKETSPHINX_LDFLAGS} Threads::Threads)
target_compile_definitions(speech_dgnengine_test PRIVATE DGNTEST_MODEL_DIR="${POCKETSPHINX_MODELDIR}")
set_target_properties(speech_dgnengine_test PROPERTIES PREFIX "" OUTPUT_NAME "dgnengine"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testplugins/speech/engine)
add_dependencies(${ZURUZI_TEST_EXE} speech_dgnengine_test)
