#pragma once
// The update feed: one JSON document per platform, naming the newest
// release and, for each platform, where its package lies and its minisign
// signature.
//
//   {
//     "version": "1.0.1",
//     "notes": "What changed.",                 optional
//     "pub_date": "2025-03-01T12:00:00Z",       optional
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://host/zolva-fenik-1.0.1-linux-x86_64",
//         "signature": "<base64 of the package's .minisig file>"
//       }
//     }
//   }

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/config.hpp"
#include "platform/result.hpp"

namespace platform {

struct Release {
  SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The entry of the platform asked for.
  std::string url;
  std::string signature;
};

// Any thread. Reads a feed and the entry of `platform_key` ("linux-x86_64");
// a feed without that entry is an error, whatever its version.
Result<Release> parse_feed(std::string_view text, std::string_view platform_key);

// Any thread. Fills the placeholders "{{name}}" of an endpoint URL from
// `values` (name → value); a placeholder without a value stays as it is.
std::string fill_endpoint(std::string_view url, const std::map<std::string, std::string, std::less<>>& values);

}  // namespace platform
