#pragma once
// A response head (status, reason phrase, header fields) read from the lines
// the transport reports one by one.

#include <optional>
#include <string>
#include <string_view>

#include "request.hpp"

namespace platform::http_detail {

struct ResponseHead {
  long status = 0;
  std::string status_text;
  HeaderList headers;  // in the order received, names as the server wrote them
};

class HeadReader {
 public:
  // Takes one line, with or without its line break. True once the blank
  // line that ends a final head has been read; interim (1xx) heads are
  // dropped on the way.
  bool feed(std::string_view line);

  const ResponseHead& head() const noexcept { return head_; }
  // The first value of a header, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const noexcept;

 private:
  ResponseHead head_;
};

}  // namespace platform::http_detail
