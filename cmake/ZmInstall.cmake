# The installation is one folder laid out as build/bin: the programs load
# their window views, helper program and libraries from beside themselves.
# Only the desktop entries go elsewhere, to share/applications.

# Builds everything an installation holds, so that `cmake --install` after
# it finds every file (scripts/run.sh, the installation test).
add_custom_target(zm_installation)

# zm_install(<target>...): the targets into the installation's folder.
function(zm_install)
  install(TARGETS ${ARGN} RUNTIME DESTINATION . LIBRARY DESTINATION .)
  add_dependencies(zm_installation ${ARGN})
endfunction()

# zm_install_desktop_entry(<entry file> PROGRAM <program target>)
# The entry into share/applications, its Exec naming the installed program
# by its full path: the installation's folder is on no one's PATH.
function(zm_install_desktop_entry file)
  cmake_parse_arguments(ARG "" "PROGRAM" "" ${ARGN})
  install(CODE "
    set(ZM_ENTRY_SOURCE \"${file}\")
    set(ZM_ENTRY_PROGRAM \"$<TARGET_FILE_NAME:${ARG_PROGRAM}>\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")"
    COMPONENT desktop)
endfunction()
