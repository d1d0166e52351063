# What other programs build on (install component "zuruzi"): libzuruzi.so with its version and soname, the
# headers of each library, a CMake package (find_package(Zuruzi), target Zuruzi::zuruzi) and a pkg-config
# file (zuruzi.pc). The headers go to <include>/zuruzi as the sources name them ("users/CGUser.h"). Of
# dictfile only the front door can be named, as in the build: "dictfile/<door>.h" forwards to the real
# header under <include>/zuruzi/private/dictfile, which holds the door and the headers it includes, each
# reached by its relative path, so "dictfile/container/..." is not found. Every file finds the prefix from
# where it lies, so the installed tree can move.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZURUZI_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zuruzi)
set(ZURUZI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zuruzi)

install(TARGETS zuruzi EXPORT ZuruziTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT zuruzi)
install(EXPORT ZuruziTargets NAMESPACE Zuruzi:: DESTINATION ${ZURUZI_INSTALL_CMAKEDIR} COMPONENT zuruzi)

# Files relative to root, each to destination/<its folder>.
function(zuruzi_install_relative root destination)
  foreach(f IN LISTS ARGN)
    get_filename_component(_dir ${f} DIRECTORY)
    install(FILES ${root}/${f} DESTINATION ${destination}/${_dir} COMPONENT zuruzi)
  endforeach()
endfunction()

# The door's headers and every header of the folder that they include by a path relative to themselves.
function(zuruzi_door_closure root out)
  file(GLOB _todo RELATIVE ${root} ${root}/*.h)
  set(_seen "")
  while(_todo)
    list(POP_FRONT _todo _h)
    if(_h IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_h})
    get_filename_component(_dir ${_h} DIRECTORY)
    file(STRINGS ${root}/${_h} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_line}")
      if(_dir)
        set(_inc "${_dir}/${_inc}")
      endif()
      cmake_path(NORMAL_PATH _inc)
      if(EXISTS ${root}/${_inc} AND NOT IS_DIRECTORY ${root}/${_inc})
        list(APPEND _todo ${_inc})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

foreach(sub IN LISTS ZURUZI_BUILT_SUBSYSTEMS)
  set(_root ${PROJECT_SOURCE_DIR}/${sub})
  if(sub STREQUAL ZURUZI_DOOR_LIBRARY)
    zuruzi_door_closure(${_root} _headers)
    # An include added to one of them changes what goes with the door.
    list(TRANSFORM _headers PREPEND ${_root}/ OUTPUT_VARIABLE _watched)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_watched})
    zuruzi_install_relative(${_root} ${ZURUZI_INSTALL_INCLUDEDIR}/private/${sub} ${_headers})
    file(GLOB _door RELATIVE ${_root} CONFIGURE_DEPENDS ${_root}/*.h)
    set(_forward ${CMAKE_BINARY_DIR}/install/door/${sub})
    file(MAKE_DIRECTORY ${_forward})
    foreach(_h IN LISTS _door)
      file(CONFIGURE OUTPUT ${_forward}/${_h} CONTENT "#include \"../private/${sub}/${_h}\"\n" @ONLY)
      install(FILES ${_forward}/${_h} DESTINATION ${ZURUZI_INSTALL_INCLUDEDIR}/${sub} COMPONENT zuruzi)
    endforeach()
  else()
    file(GLOB_RECURSE _headers RELATIVE ${_root} CONFIGURE_DEPENDS ${_root}/*.h)
    list(FILTER _headers EXCLUDE REGEX "^(tests|data|plugins)/")
    zuruzi_install_relative(${_root} ${ZURUZI_INSTALL_INCLUDEDIR}/${sub} ${_headers})
  endif()
endforeach()

# The CMake package.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZuruziConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/ZuruziConfig.cmake
                              INSTALL_DESTINATION ${ZURUZI_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/ZuruziConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/ZuruziConfig.cmake ${CMAKE_BINARY_DIR}/install/ZuruziConfigVersion.cmake
        DESTINATION ${ZURUZI_INSTALL_CMAKEDIR} COMPONENT zuruzi)

# The pkg-config file. Qt's modules are named by the headers; the other libraries' flags are needed where
# headers include theirs (curl, GLib, libsndfile) and their libraries only for static linking.
set(_pc_qt "")
foreach(c IN LISTS ZURUZI_QT_COMPONENTS)
  list(APPEND _pc_qt Qt6${c})
endforeach()
set(_pc_private libcrypto)
foreach(_entry IN LISTS ZURUZI_PKG_MODULES)
  string(REPLACE " " ";" _entry "${_entry}")
  list(POP_FRONT _entry _name)
  list(APPEND _pc_private ${_entry})
endforeach()
list(JOIN _pc_qt " " ZURUZI_PC_REQUIRES)
list(JOIN _pc_private " " ZURUZI_PC_REQUIRES_PRIVATE)
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${_pc_dir})
  set(ZURUZI_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _up /prefix/${_pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(ZURUZI_PC_PREFIX "\${pcfiledir}/${_up}")
endif()
foreach(_var LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${_var}})
    set(ZURUZI_PC_${_var} ${CMAKE_INSTALL_${_var}})
  else()
    set(ZURUZI_PC_${_var} "\${prefix}/${CMAKE_INSTALL_${_var}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zuruzi.pc.in ${CMAKE_BINARY_DIR}/install/zuruzi.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/zuruzi.pc DESTINATION ${_pc_dir} COMPONENT zuruzi)
