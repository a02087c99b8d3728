# Helpers shared by the library and program targets.

# zm_add_program(<target> SOURCES ... LIBS ...)
# Programs find the libraries that ship beside them (7z.so, librsync.so, plug-ins)
# in their own folder first, as the Windows loader does.
function(zm_add_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  # Programs and their helpers live in one folder, as they ship.
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()
