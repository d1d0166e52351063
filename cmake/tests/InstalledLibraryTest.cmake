# Installs the library for other programs into a private prefix, then builds a program of its own against
# it twice, through the CMake package and through pkg-config, and runs both. The library carries its
# soname, and a private header of dictfile cannot be named from outside.
# cmake -DBINARY_DIR=... -DSOURCE_DIR=... -DGENERATOR=... -DCXX=... -DLIBDIR=... -DVERSION=... -DSOVERSION=...
#       -P InstalledLibraryTest.cmake
string(RANDOM LENGTH 8 _tag)
set(work ${BINARY_DIR}/Testing/installed-library-${_tag})
set(prefix ${work}/prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " _command)
    message(FATAL_ERROR "failed (${rc}): ${_command}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_ok program folder)
  file(MAKE_DIRECTORY ${folder})
  run(${program} ${folder})
  if(NOT out STREQUAL "ok\n")
    message(FATAL_ERROR "${program} said: ${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} --component zuruzi)

# The library under its full version, reached by its soname and the link name.
set(lib ${prefix}/${LIBDIR})
foreach(name libzuruzi.so.${VERSION} libzuruzi.so.${SOVERSION} libzuruzi.so)
  if(NOT EXISTS ${lib}/${name})
    message(FATAL_ERROR "not installed: ${lib}/${name}")
  endif()
endforeach()
run(objdump -p ${lib}/libzuruzi.so.${VERSION})
if(NOT out MATCHES "SONAME +libzuruzi\\.so\\.${SOVERSION}\n")
  message(FATAL_ERROR "no soname libzuruzi.so.${SOVERSION}:\n${out}")
endif()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/cmake/tests/consumer -B ${work}/cmake -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${work}/cmake)
expect_ok(${work}/cmake/consumer ${work}/run-cmake)

# Through pkg-config: the README's lines as they stand, in a folder of their own, and the program runs
# without a library path of the environment.
file(READ ${SOURCE_DIR}/README.md _readme)
string(REGEX MATCH "\n    export PKG_CONFIG_PATH=[^\n]*\n    [^\n]*pkg-config[^\n]*" _lines "${_readme}")
if(NOT _lines)
  message(FATAL_ERROR "README.md shows no pkg-config lines")
endif()
string(REPLACE "<prefix>" "${prefix}" _lines "${_lines}")
string(REGEX REPLACE "(^|\n)    c\+\+ " "\\1${CXX} " _lines "${_lines}")
file(MAKE_DIRECTORY ${work}/pc)
file(COPY ${SOURCE_DIR}/cmake/tests/consumer/main.cpp DESTINATION ${work}/pc)
execute_process(COMMAND sh -e -c "${_lines}" WORKING_DIRECTORY ${work}/pc RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's pkg-config lines failed (${rc}):\n${_lines}\n${out}")
endif()
expect_ok("${CMAKE_COMMAND};-E;env;--unset=LD_LIBRARY_PATH;${work}/pc/a.out" ${work}/run-pc)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig pkg-config --cflags zuruzi)
string(STRIP "${out}" _flags)
separate_arguments(_flags UNIX_COMMAND "${_flags}")

# dictfile's door is all that can be named of it.
file(WRITE ${work}/behind.cpp "#include \"dictfile/container/CDssHeader.h\"\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${_flags} ${work}/behind.cpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "No such file")
  message(FATAL_ERROR "a private header of dictfile is reachable from outside:\n${out}")
endif()

file(REMOVE_RECURSE ${work})
