# One static, position-independent library per subsystem folder, made of the folder's own sources.
# Tests in <folder>/tests/*.cpp join one GoogleTest executable per folder; a folder may add helper
# programs or fixtures in <folder>/tests/extra.cmake.
set_property(GLOBAL PROPERTY ZURUZI_TEST_FOLDERS "")

# Runs moc again when the globbed file list changes: Ninja's autogen step otherwise misses new headers.
function(zuruzi_autogen_on_new_files target files)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)
  string(REPLACE ";" "\n" _text "${files}")
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_text}\n")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${_list})
endfunction()

function(zuruzi_subsystem name)
  cmake_parse_arguments(S "" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB _impl CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_impl)
    add_library(${name} STATIC ${_srcs})
    zuruzi_autogen_on_new_files(${name} "${_srcs}")
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${S_DEPS} ${S_LIBS})
    target_compile_definitions(${name} PUBLIC
      ZURUZI_VERSION_STRING="${PROJECT_VERSION}"
      ZURUZI_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
      ZURUZI_VERSION_MINOR=${PROJECT_VERSION_MINOR}
      ZURUZI_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${S_DEPS} ${S_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZURUZI_EXTERNAL_LIBS ${S_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZURUZI_TEST_FOLDERS "${name}|${CMAKE_CURRENT_SOURCE_DIR}|${S_TEST_LIBS}")
endfunction()

function(zuruzi_add_all_tests)
  get_property(_folders GLOBAL PROPERTY ZURUZI_TEST_FOLDERS)
  foreach(entry IN LISTS _folders)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    list(LENGTH parts n)
    set(extra_libs "")
    if(n GREATER 2)
      list(SUBLIST parts 2 -1 extra_libs)
    endif()
    file(GLOB _tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp ${dir}/tests/*.h)
    if(_tests)
      set(exe ${name}_tests)
      add_executable(${exe} ${_tests})
      zuruzi_autogen_on_new_files(${exe} "${_tests}")
      target_link_libraries(${exe} PRIVATE ${name} ${extra_libs} zuruzi_testsupport GTest::gtest GTest::gmock)
      target_compile_definitions(${exe} PRIVATE
        ZURUZI_TEST_DIR="${dir}/tests" ZURUZI_BINARY_DIR="${CMAKE_BINARY_DIR}"
        ZURUZI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${exe}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600
        DISCOVERY_TIMEOUT 60)
      if(EXISTS ${dir}/tests/extra.cmake)
        set(ZURUZI_TEST_EXE ${exe})
        include(${dir}/tests/extra.cmake)
      endif()
    endif()
  endforeach()
endfunction()
