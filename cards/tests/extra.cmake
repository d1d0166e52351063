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

