#pragma once
// The HTTP component's allow list, made from two build settings: the maker's
// site origin and the domain under which the auth service gives each project
// its own host. The build resolves it into the permission table; tests make it
// from either preset's values.

#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/url_scope.hpp"

namespace zolva_fenik_config {

// Any thread. In order:
//   1. "{scheme}://{host}{:port}/*"   the site and its API;
//   2. "https://*.{host}{:port}/*"    every subdomain of the site's host;
//   3. "https://*.{auth_domain}/*"    every project host of the auth service.
// Entries 2 and 3 need a domain name: for an IP address there are no
// subdomains, so a site or auth service on an address (the local stand-in)
// admits exactly its own origin. The scheme is https, except for a site on
// this machine (localhost, 127.0.0.0/8, [::1]: the local stand-in), which may
// use http for entry 1 alone; an http origin of any other host is an error,
// since the requests carry the user's bearer token. Scheme and host are compared without regard
// to case and written in lower case; a port that is the scheme's default is
// dropped, since parsed URLs drop it too; trailing slashes of the origin are
// ignored. An origin that is not "http(s)://host[:port]", or a malformed
// domain, is an error that names it.
platform::Result<std::vector<platform::ScopeEntry>> http_allow_list(std::string_view site_origin,
                                                                    std::string_view auth_domain);

}  // namespace zolva_fenik_config
