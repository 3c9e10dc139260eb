/*
 * Encodes and decodes the frame a starting process sends to the running instance. The frame is the
 * four-byte magic with its version byte, a little-endian 32-bit length of what follows the header,
 * then the argument count, each argument as a 32-bit length and its bytes, and the working folder
 * in the same way. encode_handover and decode_handover both enforce max_handover_args and
 * max_handover_bytes. handover_frame_size reads only the header, so a reader learns how many bytes
 * to wait for. fit_handover trims a message until encode_handover accepts it.
 */
#include "platform/single_instance/handover.hpp"

#include <array>
#include <cstdint>
#include <limits>

namespace platform::single_instance {
namespace {

constexpr std::array<char, 4> magic = {'P', 'S', 'I', '\x01'};

// For example, args {"ab"} and cwd "/x" take the header plus 4 + 4 + 2 for the count and the
// folder and 4 + 2 for the argument: 16 bytes after the header.
std::size_t encoded_size(const Handover& message) {
  std::size_t size = handover_header_bytes + 4 + 4 + message.cwd.size();
  for (const auto& arg : message.args) size += 4 + arg.size();
  return size;
}

// Writes little-endian: 0x01020304 becomes the bytes 04 03 02 01, and take_u32 reads them back in
// the same order.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

// Reads from the front of `in`, which it shortens; false when too short.
bool take_u32(std::string_view& in, std::uint32_t& value) {
  if (in.size() < 4) return false;
  value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(in[i])} << (8 * i);
  in.remove_prefix(4);
  return true;
}

// Reads a 32-bit length and then that many bytes; a length larger than what remains fails without
// reading past the end.
bool take_text(std::string_view& in, std::string& text) {
  std::uint32_t size = 0;
  if (!take_u32(in, size) || in.size() < size) return false;
  text.assign(in.substr(0, size));
  in.remove_prefix(size);
  return true;
}

}  // namespace

Result<std::string> encode_handover(const Handover& message) {
  if (message.args.size() > max_handover_args) {
    return fail("hand-over of " + std::to_string(message.args.size()) + " arguments passes the limit of " +
                std::to_string(max_handover_args));
  }
  const std::size_t size = encoded_size(message);
  if (size > max_handover_bytes) {
    return fail("hand-over of " + std::to_string(size) + " bytes passes the limit of " +
                std::to_string(max_handover_bytes));
  }
  std::string out;
  out.reserve(size);
  out.append(magic.data(), magic.size());
  put_u32(out, static_cast<std::uint32_t>(size - handover_header_bytes));
  put_u32(out, static_cast<std::uint32_t>(message.args.size()));
  for (const auto& arg : message.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  put_u32(out, static_cast<std::uint32_t>(message.cwd.size()));
  out += message.cwd;
  return out;
}

Result<std::size_t> handover_frame_size(std::string_view header) {
  if (header.size() < handover_header_bytes) {
    return fail("hand-over header of " + std::to_string(header.size()) + " bytes, expected " +
                std::to_string(handover_header_bytes));
  }
  if (header.substr(0, magic.size()) != std::string_view(magic.data(), magic.size())) {
    return fail("hand-over does not start with the expected magic and version");
  }
  std::string_view rest = header.substr(magic.size());
  std::uint32_t body = 0;
  take_u32(rest, body);
  const std::size_t size = handover_header_bytes + std::size_t{body};
  // The announced total is checked against the limit before any reader allocates room for it or
  // waits for it.
  if (size > max_handover_bytes) {
    return fail("hand-over announces " + std::to_string(size) + " bytes, more than the limit of " +
                std::to_string(max_handover_bytes));
  }
  return size;
}

Result<Handover> decode_handover(std::string_view frame) {
  auto size = handover_frame_size(frame);
  if (!size) return size.error();
  // The frame must be exactly the announced size; a longer or shorter one is refused, not trimmed.
  if (frame.size() != *size) {
    return fail("hand-over announces " + std::to_string(*size) + " bytes but has " + std::to_string(frame.size()));
  }
  std::string_view in = frame.substr(handover_header_bytes);
  std::uint32_t count = 0;
  if (!take_u32(in, count)) return fail("hand-over ends before its argument count");
  if (count > max_handover_args) {
    return fail("hand-over announces " + std::to_string(count) + " arguments, more than the limit of " +
                std::to_string(max_handover_args));
  }
  // Each argument takes at least its size field: a count the frame cannot
  // hold is refused before anything is reserved for it.
  if (std::size_t{count} * 4 > in.size()) {
    return fail("hand-over announces " + std::to_string(count) + " arguments in " + std::to_string(in.size()) +
                " bytes");
  }
  Handover message;
  message.args.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!take_text(in, message.args[i])) return fail("hand-over ends inside argument " + std::to_string(i));
  }
  if (!take_text(in, message.cwd)) return fail("hand-over ends inside its working folder");
  // Trailing bytes are refused as well, so every byte of an accepted frame belongs to a field.
  if (!in.empty()) return fail("hand-over has " + std::to_string(in.size()) + " bytes after its working folder");
  return message;
}

// First cuts the argument list to the count limit, then drops whole arguments from the end until
// the size fits. It clears the working folder only when the frame is still too large with no
// arguments at all.
Handover fit_handover(Handover message) {
  if (message.args.size() > max_handover_args) message.args.resize(max_handover_args);
  std::size_t size = encoded_size(message);
  while (size > max_handover_bytes && !message.args.empty()) {
    size -= 4 + message.args.back().size();
    message.args.pop_back();
  }
  if (size > max_handover_bytes) message.cwd.clear();
  return message;
}

}  // namespace platform::single_instance
