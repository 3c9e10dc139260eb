#pragma once
// Bodies cross the bridge as base64 text (standard alphabet, padded).

#include <optional>
#include <string>
#include <string_view>

namespace platform::http_detail {

std::string base64_encode(std::string_view bytes);
// Nothing when `text` is not padded base64 of the standard alphabet.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace platform::http_detail
