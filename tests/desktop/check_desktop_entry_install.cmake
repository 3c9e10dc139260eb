# Installs the desktop entry with `cmake --install` and checks what lands:
#   cmake -D BUILD_DIR=<build folder> -D WORK_DIR=<scratch folder> -P check_desktop_entry_install.cmake
# Once onto a prefix with a blank in it (the Exec line must quote the path,
# and the desktop's cache must learn the scheme), once into a staging folder
# (DESTDIR: the entry names the final path, and no cache is touched).

function(expect_line text line)
  string(FIND "${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks the line\n${line}\nit reads:\n${text}")
  endif()
endfunction()

function(install_entry prefix)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component zf_desktop_entry --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# --- onto this system ------------------------------------------------------------
set(prefix "${WORK_DIR}/pre fix")
install_entry("${prefix}")
set(entry "${prefix}/share/applications/zolva-fenik.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(READ "${entry}" text)
expect_line("${text}" "MimeType=x-scheme-handler/zolva-fenik;")
expect_line("${text}" "Exec=\"${prefix}/bin/zolva-fenik\" %u")
expect_line("${text}" "Type=Application")
expect_line("${text}" "Icon=zolva-fenik")
if(NOT EXISTS "${prefix}/share/icons/hicolor/32x32/apps/zolva-fenik.png")
  message(FATAL_ERROR "the icon was not installed")
endif()

find_program(validate desktop-file-validate)
if(validate)
  execute_process(COMMAND "${validate}" "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate refused the entry (${result}):\n${output}")
  endif()
endif()

find_program(update_database update-desktop-database)
if(update_database)
  file(READ "${prefix}/share/applications/mimeinfo.cache" cache)
  string(FIND "${cache}" "x-scheme-handler/zolva-fenik=zolva-fenik.desktop;" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop's cache does not name the entry for the scheme:\n${cache}")
  endif()
endif()

# --- into a staging folder -------------------------------------------------------
set(ENV{DESTDIR} "${WORK_DIR}/stage")
install_entry("/usr")
set(staged "${WORK_DIR}/stage/usr/share/applications/zolva-fenik.desktop")
if(NOT EXISTS "${staged}")
  message(FATAL_ERROR "no staged desktop entry at ${staged}")
endif()
file(READ "${staged}" text)
expect_line("${text}" "Exec=/usr/bin/zolva-fenik %u")
if(EXISTS "${WORK_DIR}/stage/usr/share/applications/mimeinfo.cache")
  message(FATAL_ERROR "a staged install touched the desktop's cache")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
