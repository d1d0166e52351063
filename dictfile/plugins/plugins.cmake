# Converter plug-ins built by the suite, installed in the program's lib folder where save-as finds them.
add_library(convwav MODULE ${CMAKE_CURRENT_LIST_DIR}/convwav.cpp)
zuruzi_product_options(convwav)
target_link_libraries(convwav PRIVATE dictfile_private)
# Only the plug-in entry points are exported; the library code inside stays private to the module.
target_link_options(convwav PRIVATE -Wl,--exclude-libs,ALL)
set_target_properties(convwav PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
install(TARGETS convwav LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zuruzi)
