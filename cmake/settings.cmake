# Build settings: where the application and its page find the maker's site,
# the auth service and the update server, and which key signs updates. They
# are set here and nowhere else; they reach the C++ configuration through the
# generated header config/settings.hpp and the page's Vite build through
# VITE_* environment variables (ZF_VITE_ENV).
#
# ZF_PRESET picks the defaults: "production" (placeholders under the reserved
# .example domain) or "local" (the local stand-in on 127.0.0.1). Changing the
# preset of an existing build folder moves every setting that still holds the
# old preset's default to the new one; values given by hand stay.

set(ZF_PRESET "production" CACHE STRING "Defaults of the build settings: production or local")
set_property(CACHE ZF_PRESET PROPERTY STRINGS production local)
if(NOT ZF_PRESET MATCHES "^(production|local)$")
  message(FATAL_ERROR "ZF_PRESET must be \"production\" or \"local\", not \"${ZF_PRESET}\"")
endif()

set(zf_settings ZF_SITE_ORIGIN ZF_AUTH_SERVICE_URL ZF_AUTH_DOMAIN ZF_AUTH_PUBLIC_KEY ZF_UPDATE_HOST ZF_UPDATE_PUBKEY)

set(zf_doc_ZF_SITE_ORIGIN "The maker's site origin, http(s)://host[:port] without a path; its host is the maker's domain of the HTTP scope")
set(zf_doc_ZF_AUTH_SERVICE_URL "The auth service's project URL (a host under ZF_AUTH_DOMAIN)")
set(zf_doc_ZF_AUTH_DOMAIN "The domain under which the auth service gives each project its host")
set(zf_doc_ZF_AUTH_PUBLIC_KEY "The auth service's public (anonymous) client key")
set(zf_doc_ZF_UPDATE_HOST "The update server's host[:port]")
set(zf_doc_ZF_UPDATE_PUBKEY "The update-signing public key: a minisign public key file, base64 on one line")

set(zf_production_ZF_SITE_ORIGIN "https://zolva.example")
set(zf_production_ZF_AUTH_SERVICE_URL "https://fenik.authhost.example")
set(zf_production_ZF_AUTH_DOMAIN "authhost.example")
# Shaped like a real key (a signed token of three base64url parts) but signed
# by nothing: a deployment replaces it.
set(zf_production_ZF_AUTH_PUBLIC_KEY "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJwbGFjZWhvbGRlciIsInJlZiI6ImZlbmlrIiwicm9sZSI6ImFub24iLCJub3RlIjoieHh4eHh4eHh4eHh4eHh4eHh4eHgiLCJpYXQiOjAsImV4cCI6MH0.cGxhY2Vob2xkZXItc2lnbmF0dXJlLW5vdC1hLXJlYWw")
set(zf_production_ZF_UPDATE_HOST "updates.zolva.example")
# A well-formed key whose secret half was thrown away: until a deployment puts
# the maker's key here, no update can verify.
set(zf_production_ZF_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTA5QURFRDIzMkZCNzUyRApSV1F0ZGZzeTB0NmE0TGwwc2piL3JGMW10TC9PbFhrYlJheHJRbGRPa3lLUlIvQkR3amlWTlNXMAo=")

set(zf_local_ZF_SITE_ORIGIN "http://127.0.0.1:8787")
# The page's auth client appends /auth/v1 itself.
set(zf_local_ZF_AUTH_SERVICE_URL "http://127.0.0.1:8787")
set(zf_local_ZF_AUTH_DOMAIN "127.0.0.1")
set(zf_local_ZF_AUTH_PUBLIC_KEY "local-anon-key")
set(zf_local_ZF_UPDATE_HOST "127.0.0.1:8788")
# The key of config/update-keys/local-demo.pub. Its secret key is committed as
# a test fixture (tests/app/update-key/local-demo.key), so that the
# application tests can sign updates: only local builds trust it, and they
# fetch updates from this machine alone.
set(zf_local_ZF_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjczMTZCNjhBQjM4NEE0NwpSV1JIU2ppcmFHc3g5L2xicEtrZmhYQVF5anA1Z3NSVlNlYVNCT3NlbUZ3eEwvRUdjNzA0QlhGbAo=")

# Defaults that earlier sources gave: a build folder still holding one takes
# today's default (the local key above replaced one whose secret key was lost).
set(zf_retired_ZF_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzRDQzUwRjgwMkY5QkJGNwpSV1QzdS9rQytGRE14TEkvRFl4UXlhNGRGQlRyRjMwbktwSFRCRFkrck5yYms4bWI1REJESm1yQwo=")

foreach(name IN LISTS zf_settings)
  set(zf_default "${zf_${ZF_PRESET}_${name}}")
  if((DEFINED ZF_SETTINGS_PRESET AND NOT ZF_SETTINGS_PRESET STREQUAL ZF_PRESET
      AND "${${name}}" STREQUAL "${zf_${ZF_SETTINGS_PRESET}_${name}}")
     OR (DEFINED zf_retired_${name} AND "${${name}}" IN_LIST zf_retired_${name}))
    set(${name} "${zf_default}" CACHE STRING "${zf_doc_${name}}" FORCE)
  else()
    set(${name} "${zf_default}" CACHE STRING "${zf_doc_${name}}")
  endif()
  # Every value ends up inside C++ string literals and a command line.
  if("${${name}}" MATCHES "[\"\\\\\n\r]" OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "${name} must be a non-empty text without quotes, backslashes or line breaks")
  endif()
endforeach()

# Builds made for tests let a WebDriver session drive the page when the
# program is started with --automation; in the others the code that allows it
# is left out altogether. It follows the preset like the settings above.
set(zf_production_ZF_AUTOMATION OFF)
set(zf_local_ZF_AUTOMATION ON)
if(DEFINED ZF_SETTINGS_PRESET AND NOT ZF_SETTINGS_PRESET STREQUAL ZF_PRESET
   AND "${ZF_AUTOMATION}" STREQUAL "${zf_${ZF_SETTINGS_PRESET}_ZF_AUTOMATION}")
  set(ZF_AUTOMATION "${zf_${ZF_PRESET}_ZF_AUTOMATION}" CACHE BOOL "Allow WebDriver automation with --automation" FORCE)
else()
  set(ZF_AUTOMATION "${zf_${ZF_PRESET}_ZF_AUTOMATION}" CACHE BOOL "Allow WebDriver automation with --automation")
endif()
if(ZF_AUTOMATION)
  set(ZF_AUTOMATION_CXX true)
else()
  set(ZF_AUTOMATION_CXX false)
endif()

set(ZF_SETTINGS_PRESET "${ZF_PRESET}" CACHE INTERNAL "The preset whose defaults the settings hold")

if(NOT ZF_SITE_ORIGIN MATCHES "^https?://[^/?#@ ]+$")
  message(FATAL_ERROR "ZF_SITE_ORIGIN must be http(s)://host[:port] with no path or trailing slash, not \"${ZF_SITE_ORIGIN}\"")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/site_origin.cmake)
zf_site_origin_problem("${ZF_SITE_ORIGIN}" zf_site_origin_problem_text)
if(zf_site_origin_problem_text)
  message(FATAL_ERROR "${zf_site_origin_problem_text}")
endif()
if(NOT ZF_AUTH_SERVICE_URL MATCHES "^https?://[^/?#@ ]+")
  message(FATAL_ERROR "ZF_AUTH_SERVICE_URL must be an http(s) URL, not \"${ZF_AUTH_SERVICE_URL}\"")
endif()
if(NOT ZF_UPDATE_HOST MATCHES "^[][A-Za-z0-9.:-]+$")
  message(FATAL_ERROR "ZF_UPDATE_HOST must be host[:port] without a scheme or path, not \"${ZF_UPDATE_HOST}\"")
endif()
if(NOT ZF_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "ZF_UPDATE_PUBKEY must be one line of base64")
endif()

# Where "Open Zolva" leads: the root of the maker's site.
set(ZF_SITE_URL "${ZF_SITE_ORIGIN}/")

# The C++ side: config/settings.hpp, for zf_config and whoever links it.
set(ZF_SETTINGS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/settings)
configure_file(${PROJECT_SOURCE_DIR}/config/settings.hpp.in ${ZF_SETTINGS_INCLUDE_DIR}/config/settings.hpp @ONLY)

# The page's side: the environment of its Vite build, and a file that changes
# exactly when that environment does, so that the build depends on it.
set(ZF_VITE_ENV
  VITE_SITE_ORIGIN=${ZF_SITE_ORIGIN}
  VITE_AUTH_SERVICE_URL=${ZF_AUTH_SERVICE_URL}
  VITE_AUTH_PUBLIC_KEY=${ZF_AUTH_PUBLIC_KEY})
set(ZF_VITE_ENV_STAMP ${CMAKE_BINARY_DIR}/generated/settings/vite-env.txt)
string(REPLACE ";" "\n" zf_vite_env_text "${ZF_VITE_ENV}\n")
set(zf_vite_env_old "")
if(EXISTS ${ZF_VITE_ENV_STAMP})
  file(READ ${ZF_VITE_ENV_STAMP} zf_vite_env_old)
endif()
if(NOT zf_vite_env_old STREQUAL zf_vite_env_text)
  file(WRITE ${ZF_VITE_ENV_STAMP} "${zf_vite_env_text}")
endif()

message(STATUS "Build settings (${ZF_PRESET}): site ${ZF_SITE_ORIGIN}, auth ${ZF_AUTH_SERVICE_URL}, updates ${ZF_UPDATE_HOST}, automation ${ZF_AUTOMATION}")
