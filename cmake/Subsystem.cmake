# One static, position-independent library per subsystem folder, made of the folder's own sources.
# Tests in <folder>/tests/*.cpp join one GoogleTest executable per folder; a folder may add helper
# programs or fixtures in <folder>/tests/extra.cmake.
set_property(GLOBAL PROPERTY ZURUZI_TEST_FOLDERS "")

# moc runs on the headers that declare Qt meta-objects, found when the folder is globbed. Explicit moc
# rules (instead of AUTOMOC) keep incremental Ninja builds right when merges add headers.
# Meta-object classes belong in headers.
# Unity builds: a target's sources compile in batches, so the Qt and test framework headers are parsed and
# their templates emitted once a batch rather than once a file (about half the build's time). Names at file
# scope (anonymous namespaces, statics) are therefore unique within a library and within its tests. A source
# that includes X11 headers compiles alone: their macros (None, Time, KeyPress, ...) would break its batch.
option(ZURUZI_UNITY "Compile each library and test program in batches of sources" ON)
set(ZURUZI_UNITY_BATCH 16 CACHE STRING "Sources in a unity batch")
function(zuruzi_unity target files)
  if(NOT ZURUZI_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZURUZI_UNITY_BATCH})
  foreach(f IN LISTS files)
    if(f MATCHES "\\.(cpp|c)$")
      file(STRINGS ${f} _x11 REGEX "#include <X11/")
      if(_x11)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# Every target built from a globbed folder passes here: moc rules and the unity batches.
function(zuruzi_moc target files)
  zuruzi_unity(${target} "${files}")
  set(_headers "")
  foreach(f IN LISTS files)
    if(f MATCHES "\\.h$")
      file(STRINGS ${f} _hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      if(_hits)
        list(APPEND _headers ${f})
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  if(_headers)
    qt6_wrap_cpp(_mocs ${_headers} TARGET ${target})
    target_sources(${target} PRIVATE ${_mocs})
  endif()
endfunction()

# Product code builds without a warning: with ZURUZI_WERROR (scripts/test.sh) a warning stops the build.
# Tests, fuzzers and benchmarks are not held to it.
function(zuruzi_product_options target)
  if(ZURUZI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The include folder of a library: links to its own folder and those of the libraries below it, so a source
# cannot even find a header of a library above its own. Links go to the source folders, so subfolders and
# new headers need no CMake change.
function(zuruzi_include_folder name out)
  set(_dir ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${_dir})
  list(FIND ZURUZI_SUBSYSTEMS ${name} _own)
  foreach(sub IN LISTS ZURUZI_SUBSYSTEMS)
    list(FIND ZURUZI_SUBSYSTEMS ${sub} _index)
    if(_index LESS_EQUAL _own AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${sub} AND NOT EXISTS ${_dir}/${sub})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${sub} ${_dir}/${sub} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${_dir} PARENT_SCOPE)
endfunction()

function(zuruzi_subsystem name)
  cmake_parse_arguments(S "" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  list(FIND ZURUZI_SUBSYSTEMS ${name} _own)
  if(_own LESS 0)
    message(FATAL_ERROR "${name} is not in the stacking order (ZURUZI_SUBSYSTEMS)")
  endif()
  foreach(dep IN LISTS S_DEPS)
    list(FIND ZURUZI_SUBSYSTEMS ${dep} _index)
    if(_index GREATER_EQUAL _own)
      message(FATAL_ERROR "${name} may link only libraries below it, not ${dep}")
    endif()
  endforeach()
  zuruzi_include_folder(${name} _include)
  # Subfolders group a library's parts; tests/, data/ and plugins/ hold no library sources.
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _srcs EXCLUDE REGEX "^(tests|data|plugins)/")
  list(TRANSFORM _srcs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(_impl ${_srcs})
  list(FILTER _impl INCLUDE REGEX "\\.(cpp|c)$")
  if(_impl)
    add_library(${name} STATIC ${_srcs})
    zuruzi_product_options(${name})
    zuruzi_moc(${name} "${_srcs}")
    target_include_directories(${name} PUBLIC ${_include})
    target_link_libraries(${name} PUBLIC ${S_DEPS} ${S_LIBS})
    target_compile_definitions(${name} PUBLIC
      ZURUZI_VERSION_STRING="${PROJECT_VERSION}"
      ZURUZI_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
      ZURUZI_VERSION_MINOR=${PROJECT_VERSION_MINOR}
      ZURUZI_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_include})
    target_link_libraries(${name} INTERFACE ${S_DEPS} ${S_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZURUZI_EXTERNAL_LIBS ${S_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZURUZI_TEST_FOLDERS "${name}|${CMAKE_CURRENT_SOURCE_DIR}|${S_TEST_LIBS}")
endfunction()

# Test code is compiled for a quick build rather than speed or debugging: most of the build's time goes into
# optimising test templates that run once. The libraries under test keep the preset's flags.
function(zuruzi_test_target_options target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1 -g0)
  endif()
  # A test fixture in an anonymous namespace is fine; in a unity batch GCC takes the source for a header.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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
      zuruzi_test_target_options(${exe})
      zuruzi_moc(${exe} "${_tests}")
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
