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
# Tests, fuzzers and benchmarks are not held to it. Each function and datum gets a section of its own, so a
# program's link can drop the unused ones and place those a run uses together (transfer/CMakeLists.txt).
function(zuruzi_product_options target)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  if(ZURUZI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The include folder of a library: links to its own folder and those of the libraries below it, so a source
# cannot even find a header of a library above its own. Links go to the source folders, so subfolders and
# new headers need no CMake change. A program's folder (FOLDERS: the libraries it links and its own folder)
# is made the same way.
# Above dictfile the link to dictfile goes to its front door only (zuruzi_dictfile_door): the headers at the
# top of the folder, each through a one-line header that includes the real file by its full path. The
# door's headers reach the private ones by paths relative to themselves, which the compiler resolves from
# the real folder, so the door compiles while a private header cannot be named from above.
set(ZURUZI_DOOR_LIBRARY dictfile)
function(zuruzi_dictfile_door out)
  set(_door ${CMAKE_BINARY_DIR}/include/dictfile-door/dictfile)
  file(MAKE_DIRECTORY ${_door})
  file(GLOB _headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/dictfile ${PROJECT_SOURCE_DIR}/dictfile/*.h)
  file(GLOB _old RELATIVE ${_door} ${_door}/*)
  foreach(h IN LISTS _old)
    if(NOT h IN_LIST _headers)
      file(REMOVE ${_door}/${h})
    endif()
  endforeach()
  foreach(h IN LISTS _headers)
    # Written only when it changes, so a configure run rebuilds nothing.
    file(CONFIGURE OUTPUT ${_door}/${h} CONTENT "#include \"${PROJECT_SOURCE_DIR}/dictfile/${h}\"\n" @ONLY)
  endforeach()
  set(${out} ${_door} PARENT_SCOPE)
endfunction()

function(zuruzi_include_folder name out)
  cmake_parse_arguments(I "" "" "FOLDERS" ${ARGN})
  set(_dir ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${_dir})
  list(FIND ZURUZI_SUBSYSTEMS ${name} _own)
  list(FIND ZURUZI_SUBSYSTEMS ${ZURUZI_DOOR_LIBRARY} _door_index)
  if(I_FOLDERS)
    set(_folders ${I_FOLDERS})
    set(_own 1000)
  else()
    set(_folders "")
    foreach(sub IN LISTS ZURUZI_SUBSYSTEMS)
      list(FIND ZURUZI_SUBSYSTEMS ${sub} _index)
      if(_index LESS_EQUAL _own)
        list(APPEND _folders ${sub})
      endif()
    endforeach()
  endif()
  foreach(sub IN LISTS _folders)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${sub})
      continue()
    endif()
    set(_target ${PROJECT_SOURCE_DIR}/${sub})
    if(sub STREQUAL ZURUZI_DOOR_LIBRARY AND _own GREATER _door_index)
      zuruzi_dictfile_door(_target)
    endif()
    # A link left by an earlier layout (the whole of dictfile) is replaced; file(REMOVE) drops the link only.
    if(IS_SYMLINK ${_dir}/${sub})
      file(READ_SYMLINK ${_dir}/${sub} _current)
      if(NOT _current STREQUAL _target)
        file(REMOVE ${_dir}/${sub})
      endif()
    endif()
    if(NOT EXISTS ${_dir}/${sub})
      file(CREATE_LINK ${_target} ${_dir}/${sub} SYMBOLIC)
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
    if(name STREQUAL ZURUZI_DOOR_LIBRARY)
      # Only the front door goes up to the libraries that link it; its own sources and the tests see the
      # whole folder (dictfile_private). Fuzzers and benchmarks include from the repository root.
      zuruzi_dictfile_door(_door)
      get_filename_component(_door ${_door} DIRECTORY)
      target_include_directories(${name} PRIVATE ${_include} INTERFACE ${_door})
      add_library(${name}_private INTERFACE)
      target_include_directories(${name}_private INTERFACE ${_include})
      target_link_libraries(${name}_private INTERFACE ${name})
    else()
      target_include_directories(${name} PUBLIC ${_include})
    endif()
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
  # Qt's texts and lists print as texts in every failure message, the same way in each source of a program.
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/testsupport/QtPrinters.h>")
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
      # Tests may look behind the front door of dictfile, from dictfile up.
      list(FIND ZURUZI_SUBSYSTEMS ${name} _own)
      list(FIND ZURUZI_SUBSYSTEMS ${ZURUZI_DOOR_LIBRARY} _door_index)
      if(_own GREATER_EQUAL _door_index)
        target_link_libraries(${exe} PRIVATE ${ZURUZI_DOOR_LIBRARY}_private)
      endif()
      target_compile_definitions(${exe} PRIVATE
        ZURUZI_TEST_DIR="${dir}/tests" ZURUZI_BINARY_DIR="${CMAKE_BINARY_DIR}"
        ZURUZI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${exe}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600
        DISCOVERY_TIMEOUT 60)
      if(EXISTS ${dir}/tests/extra.cmake)
        set(ZURUZI_TEST_EXE ${exe})
        get_property(_before DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
        include(${dir}/tests/extra.cmake)
        # The tests' helper programs and modules see what the tests see.
        if(_own GREATER_EQUAL _door_index)
          get_property(_after DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
          foreach(t IN LISTS _after)
            get_target_property(_type ${t} TYPE)
            if(NOT t IN_LIST _before AND _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
              target_include_directories(${t} PRIVATE ${CMAKE_BINARY_DIR}/include/${ZURUZI_DOOR_LIBRARY})
            endif()
          endforeach()
        endif()
      endif()
    endif()
  endforeach()
endfunction()
