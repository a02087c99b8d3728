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

# zm_install_desktop_entry(<entry file> PROGRAM <program target> [ICON <file.ico>])
# The entry into share/applications, its Exec naming the installed program
# by its full path: the installation's folder is on no one's PATH. With ICON,
# the pictures of that icon (the one the program's windows show) go into
# share/icons/hicolor under the name the entry's Icon= gives, and the
# installed entry names the largest of them by its full path, for the same
# reason as Exec.
function(zm_install_desktop_entry file)
  cmake_parse_arguments(ARG "" "PROGRAM;ICON" "" ${ARGN})
  set(icon_name "")
  if(ARG_ICON)
    file(STRINGS "${file}" icon_line REGEX "^Icon=")
    string(REGEX REPLACE "^Icon=" "" icon_name "${icon_line}")
    if(icon_name STREQUAL "")
      message(FATAL_ERROR "${file} names no Icon= for ${ARG_ICON}")
    endif()
    set(theme ${CMAKE_BINARY_DIR}/icons/${icon_name}/hicolor)
    set(stamp ${CMAKE_BINARY_DIR}/icons/${icon_name}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${theme}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/IcoImages.py ${ARG_ICON} ${theme} ${icon_name}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${ARG_ICON} ${PROJECT_SOURCE_DIR}/cmake/IcoImages.py
      COMMENT "Icon pictures of ${icon_name}")
    add_custom_target(${icon_name}_icon ALL DEPENDS ${stamp})
    add_dependencies(zm_installation ${icon_name}_icon)
    install(DIRECTORY ${theme} DESTINATION share/icons COMPONENT desktop)
  endif()
  install(CODE "
    set(ZM_ENTRY_SOURCE \"${file}\")
    set(ZM_ENTRY_PROGRAM \"$<TARGET_FILE_NAME:${ARG_PROGRAM}>\")
    set(ZM_ENTRY_ICON \"${icon_name}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")"
    COMPONENT desktop)
endfunction()
