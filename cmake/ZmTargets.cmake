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
