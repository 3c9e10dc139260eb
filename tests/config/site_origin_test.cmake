# The site origin's scheme: https, or http for this machine alone. Run with
#   cmake -D SOURCE_DIR=<repository> -D WORK_DIR=<scratch folder> -P site_origin_test.cmake
include(${SOURCE_DIR}/cmake/site_origin.cmake)

set(failures "")
# origin | admitted
set(cases
  "https://zolva.example|yes"
  "https://zolva.example:8443|yes"
  "http://127.0.0.1:8787|yes"
  "http://127.1.2.3|yes"
  "HTTP://LocalHost:8787|yes"
  "http://[::1]:8787|yes"
  "http://zolva.example|no"
  "http://zolva.example:80|no"
  "http://10.0.0.1:8787|no"
  "http://[::2]|no"
  "http://127.0.0.1.nip.io|no"
  "http://localhost.example|no")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 origin)
  list(GET fields 1 admitted)
  zf_site_origin_problem("${origin}" problem)
  if(admitted STREQUAL "yes" AND NOT problem STREQUAL "")
    string(APPEND failures "${origin} was refused: ${problem}\n")
  elseif(admitted STREQUAL "no" AND problem STREQUAL "")
    string(APPEND failures "${origin} was admitted\n")
  endif()
endforeach()

# The whole project refuses to configure with such an origin; it stops at the
# settings, before anything is looked for or generated.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -D ZF_PRESET=production -D ZF_SITE_ORIGIN=http://zolva.example
  RESULT_VARIABLE configured
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE_RECURSE ${WORK_DIR})
if(configured EQUAL 0)
  string(APPEND failures "the project configured with ZF_SITE_ORIGIN=http://zolva.example\n")
elseif(NOT output MATCHES "ZF_SITE_ORIGIN \"http://zolva.example\" uses http://")
  string(APPEND failures "the configure failed for another reason:\n${output}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
