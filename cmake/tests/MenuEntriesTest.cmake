# Installs the programs into a private prefix: their menu entries and the autostart entry pass
# desktop-file-validate without a word, and each starts a program that was installed.
# cmake -DBINARY_DIR=... -DVALIDATE=... -P MenuEntriesTest.cmake
string(RANDOM LENGTH 8 _tag)
set(prefix ${BINARY_DIR}/Testing/menu-entries-${_tag})
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} --component Unspecified
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed:\n${out}")
endif()

foreach(entry share/applications/vessikon.desktop share/applications/plexwand.desktop
              etc/xdg/autostart/vessikon.desktop)
  if(NOT EXISTS ${prefix}/${entry})
    message(FATAL_ERROR "not installed: ${entry}")
  endif()
  execute_process(COMMAND ${VALIDATE} ${prefix}/${entry} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "${entry}:\n${out}")
  endif()
  file(STRINGS ${prefix}/${entry} _exec REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" _exec "${_exec}")
  if(NOT IS_ABSOLUTE "${_exec}" OR NOT EXISTS "${_exec}")
    message(FATAL_ERROR "${entry} starts ${_exec}, which is not installed")
  endif()
endforeach()

file(REMOVE_RECURSE ${prefix})
