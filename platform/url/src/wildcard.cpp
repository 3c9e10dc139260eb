#include "platform/wildcard.hpp"

#include <utility>

namespace platform {

Wildcard::Wildcard(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
  if (pieces_.empty()) pieces_.emplace_back();
}

Wildcard Wildcard::from_glob(std::string_view pattern) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t star = pattern.find('*', start);
    pieces.emplace_back(pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return Wildcard(std::move(pieces));
}

bool Wildcard::matches(std::string_view text) const noexcept {
  if (pieces_.size() == 1) return text == pieces_.front();
  // The first piece anchors the start and the last the end; the ones in
  // between are taken at their earliest place, which never rules out a
  // match that a later place would allow.
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  if (text.size() < first.size() + last.size()) return false;
  if (!text.starts_with(first) || !text.ends_with(last)) return false;
  std::size_t pos = first.size();
  const std::size_t end = text.size() - last.size();
  for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
    const std::string& piece = pieces_[i];
    if (piece.empty()) continue;
    const std::size_t found = text.substr(0, end).find(piece, pos);
    if (found == std::string_view::npos) return false;
    pos = found + piece.size();
  }
  return true;
}

}  // namespace platform
