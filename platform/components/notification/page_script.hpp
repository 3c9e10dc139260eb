#pragma once
// The text of page_script.js, embedded at build time.

#include <string_view>

namespace platform::detail {

std::string_view notification_page_script() noexcept;

}  // namespace platform::detail
