# The site origin's scheme. The page's requests to the maker's site carry the
# user's bearer token, so they go over https; plain http is admitted only for
# a site on this machine (the local stand-in): localhost, 127.0.0.0/8 or
# [::1]. The HTTP allow list (config/src/http_scope.cpp) follows the same rule.

# Sets <out> to why <origin> cannot be the site origin, or to "" when it can.
function(zf_site_origin_problem origin out)
  string(TOLOWER "${origin}" lowered)
  set(problem "")
  if(lowered MATCHES "^http://")
    set(host "")
    if(lowered MATCHES "^http://(\\[[^]]*\\]|[^:/]*)(:[0-9]*)?/*$")
      set(host "${CMAKE_MATCH_1}")
    endif()
    if(NOT (host STREQUAL "localhost" OR host STREQUAL "[::1]" OR host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$"))
      set(problem "ZF_SITE_ORIGIN \"${origin}\" uses http:// for a host that is not this machine: the page's requests carry the user's token, so only https:// is admitted (http:// only for localhost, 127.0.0.0/8 or [::1])")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
