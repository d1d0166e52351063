add_dependencies(${ZURUZI_TEST_EXE} test_language_module)
