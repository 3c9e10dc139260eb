#pragma once
// The text of link_clicks.js, embedded at build time.

#include <string_view>

namespace platform::detail {

std::string_view link_clicks_script() noexcept;

}  // namespace platform::detail
