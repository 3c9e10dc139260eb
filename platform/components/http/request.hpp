#pragma once
// One request as it is sent on one hop, the checks on what the page hands
// over, and how a redirect turns one hop's request into the next.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform::http_detail {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  Url url;
  HeaderList headers;
  std::optional<std::string> body;
};

// An HTTP token; CONNECT, TRACE and TRACK are refused as browsers refuse
// them. Fails with a text naming the method.
Result<std::string> checked_method(std::string_view method);

// Names must be tokens and values free of CR, LF and NUL, so that nothing
// the page sends can add a header line of its own. Values lose surrounding
// blanks. Headers that frame the message (Host, Content-Length,
// Transfer-Encoding, Connection, ...) are left to the transport and dropped.
Result<HeaderList> checked_headers(const HeaderList& headers);

// The request for the next hop after `status` pointed to `location`:
// 301 and 302 turn a POST into a GET, 303 turns anything but HEAD into a
// GET, those three dropping the body and the headers that describe it;
// 307 and 308 repeat the request as it was. Credentials (Authorization,
// Cookie, Proxy-Authorization) do not follow to another origin.
Request redirected(const Request& previous, long status, Url location);

}  // namespace platform::http_detail
