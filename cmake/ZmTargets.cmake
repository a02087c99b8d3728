# Helpers shared by the library and program targets.

set(ZM_VERSION_BUILD 0 CACHE STRING "Fourth number of the programs' version")

# zm_add_program(<target> SOURCES ... LIBS ... [COMMENT text])
# Programs find the libraries that ship beside them (7z.so, librsync.so, plug-ins)
# in their own folder first, as the Windows loader does, and carry a version block.
function(zm_add_program target)
  cmake_parse_arguments(ARG "" "COMMENT" "SOURCES;LIBS" ${ARGN})
  set(ZM_VERSION_COMMENT "${ARG_COMMENT}")
  set(version_source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/ProgramVersion.cpp.in" "${version_source}" @ONLY)
  add_executable(${target} ${ARG_SOURCES} "${version_source}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  # Programs and their helpers live in one folder, as they ship.
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()

# zm_add_views_module(<target> PROGRAM <program> OBJECTS <object library> LIBS ...)
# A program's window views as a module beside it (<target>.so), which the
# program loads when it first makes a window, so that the program itself
# links no window library. The module links only LIBS; the program's own
# code it uses is bound to the program when it loads, so the program
# exports just that and fails to link when it lacks some of it
# (scripts/module_imports.py).
function(zm_add_views_module target)
  cmake_parse_arguments(ARG "" "PROGRAM;OBJECTS" "LIBS" ${ARGN})
  add_library(${target} MODULE $<TARGET_OBJECTS:${ARG_OBJECTS}>)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set(imports "${CMAKE_CURRENT_BINARY_DIR}/${target}_imports")
  add_custom_command(OUTPUT "${imports}.rsp" "${imports}.list"
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/module_imports.py $<TARGET_FILE:${target}> "${imports}"
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/scripts/module_imports.py
    COMMENT "Listing what ${target} takes from ${ARG_PROGRAM}"
    VERBATIM)
  add_custom_target(${target}_imports DEPENDS "${imports}.rsp" "${imports}.list")
  # Building the program builds its views.
  add_dependencies(${ARG_PROGRAM} ${target}_imports)
  target_link_options(${ARG_PROGRAM} PRIVATE "LINKER:@${imports}.rsp")
  set_property(TARGET ${ARG_PROGRAM} APPEND PROPERTY LINK_DEPENDS "${imports}.rsp" "${imports}.list")
endfunction()
