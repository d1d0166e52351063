# Runs the include-order scan on a small tree with one fault of each kind and checks that it names exactly
# those: an include upward, a private header of dictfile reached by "../" from a library and one reached from
# a program. A header's include of a file beside it, the front door and a test looking behind it pass.
#   cmake -DCHECK=<CheckIncludeOrder.cmake> -P CheckIncludeOrderTest.cmake
set(_tree ${CMAKE_CURRENT_LIST_DIR}/include_order)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_tree} "-DORDER=dictfile|users|audio" "-DPROGRAMS=prog"
                        -P ${CHECK}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
set(_all "${_out}${_err}")
set(_failures "")
if(_rc EQUAL 0)
  list(APPEND _failures "the scan passed a tree with faults")
endif()
foreach(expected IN ITEMS "dictfile/container/Up.h: dictfile includes audio, a library above it"
                          "users/Climb.cpp: includes a private header of dictfile"
                          "prog/Main.cpp: includes a private header of dictfile"
                          "3 include\\(s\\) upward or past the front door")
  if(NOT _all MATCHES "${expected}")
    list(APPEND _failures "not reported: ${expected}")
  endif()
endforeach()
foreach(innocent IN ITEMS "Door.h" "Door.cpp" "Behind.cpp" "audio/Frames.h:")
  if(_all MATCHES "${innocent}")
    list(APPEND _failures "wrongly reported: ${innocent}")
  endif()
endforeach()
if(_failures)
  string(REPLACE ";" "\n" _failures "${_failures}")
  message(FATAL_ERROR "${_failures}\n--- scan output:\n${_all}")
endif()
message(STATUS "The scan reports each fault of the test tree and nothing else")
