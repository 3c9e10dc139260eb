# Runs inside `cmake --install`: writes the desktop entry for the installed
# program and installs it into the applications folder, then lets the
# desktop's cache learn the URL scheme when installing onto this system
# (not into a staging folder).
#
# In: ZF_TEMPLATE, ZF_BINDIR, ZF_DATADIR (relative or absolute), ZF_PROGRAM,
# ZF_WORK_DIR (where the written entry is kept before it is installed).

if(IS_ABSOLUTE "${ZF_BINDIR}")
  set(program "${ZF_BINDIR}/${ZF_PROGRAM}")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${ZF_BINDIR}/${ZF_PROGRAM}")
endif()
if(IS_ABSOLUTE "${ZF_DATADIR}")
  set(applications "${ZF_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${ZF_DATADIR}/applications")
endif()

# One Exec argument as the Desktop Entry rules want it: quoted when it holds a
# reserved character, "%" doubled, then the escapes of a string value.
set(exec "${program}")
string(REGEX MATCH "[ \t\n\"'\\\\><~|&;$*?#()`]" reserved "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
if(reserved)
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
if(exec MATCHES "[\n\r]")
  message(FATAL_ERROR "the install path holds a line break: ${program}")
endif()

set(ZF_DESKTOP_EXEC "${exec}")
configure_file("${ZF_TEMPLATE}" "${ZF_WORK_DIR}/zolva-fenik.desktop" @ONLY)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${ZF_WORK_DIR}/zolva-fenik.desktop")

if("$ENV{DESTDIR}" STREQUAL "")
  find_program(zf_update_desktop_database update-desktop-database)
  if(zf_update_desktop_database)
    execute_process(COMMAND "${zf_update_desktop_database}" -q "${applications}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(WARNING "update-desktop-database ${applications} failed (${result}); the URL scheme is known after the next run")
    endif()
  endif()
endif()
