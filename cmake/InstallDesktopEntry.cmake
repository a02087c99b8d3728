# Run by `cmake --install` (zm_install_desktop_entry): writes the desktop
# entry ZM_ENTRY_SOURCE into share/applications of the prefix, its Exec
# naming the program ZM_ENTRY_PROGRAM in the prefix and, with ZM_ENTRY_ICON,
# its Icon the largest installed picture of that icon. The prefix is known
# only now: --prefix may differ from the configured one.

set(zm_entry_program "${CMAKE_INSTALL_PREFIX}/${ZM_ENTRY_PROGRAM}")
# Quoted as the entry format wants an Exec argument (\ " ` $ escaped), then
# escaped as any string value (\ doubled); % would be a field code.
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" zm_entry_exec "${zm_entry_program}")
string(REPLACE "\\" "\\\\" zm_entry_exec "${zm_entry_exec}")
string(REPLACE "%" "%%" zm_entry_exec "${zm_entry_exec}")

file(READ "${ZM_ENTRY_SOURCE}" zm_entry_text)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=@exec@" zm_entry_text "${zm_entry_text}")
string(REPLACE "@exec@" "\"${zm_entry_exec}\"" zm_entry_text "${zm_entry_text}")

if(ZM_ENTRY_ICON)
  set(zm_entry_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(GLOB zm_entry_icons RELATIVE "${zm_entry_root}"
    "${zm_entry_root}/share/icons/hicolor/*/apps/${ZM_ENTRY_ICON}.png")
  set(zm_entry_icon "")
  set(zm_entry_icon_size 0)
  foreach(icon IN LISTS zm_entry_icons)
    if(icon MATCHES "^share/icons/hicolor/([0-9]+)x[0-9]+/" AND CMAKE_MATCH_1 GREATER zm_entry_icon_size)
      set(zm_entry_icon_size ${CMAKE_MATCH_1})
      set(zm_entry_icon "${CMAKE_INSTALL_PREFIX}/${icon}")
    endif()
  endforeach()
  if(zm_entry_icon STREQUAL "")
    message(FATAL_ERROR "no installed picture of the icon ${ZM_ENTRY_ICON}")
  endif()
  string(REPLACE "\\" "\\\\" zm_entry_icon "${zm_entry_icon}")
  string(REGEX REPLACE "\nIcon=[^\n]*" "\nIcon=ZM_ENTRY_ICON_VALUE" zm_entry_text "${zm_entry_text}")
  string(REPLACE "ZM_ENTRY_ICON_VALUE" "${zm_entry_icon}" zm_entry_text "${zm_entry_text}")
endif()

get_filename_component(zm_entry_name "${ZM_ENTRY_SOURCE}" NAME)
set(zm_entry_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${zm_entry_name}")
message(STATUS "Installing: ${zm_entry_file}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
file(WRITE "${zm_entry_file}" "${zm_entry_text}")
# Listed like every installed file, for an uninstall by the manifest.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${zm_entry_file}")
