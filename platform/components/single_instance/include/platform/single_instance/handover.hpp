#pragma once
// What a second start hands to the running instance: its argument list and
// its working folder, as bytes, in a small length-prefixed frame:
//
//   "PSI" 0x01                 magic and version
//   u32 body size              little-endian, like every number here
//   u32 argument count
//   per argument: u32 size, bytes
//   u32 folder size, bytes
//
// Texts are carried unchanged: empty, very long and non-UTF-8 ones alike.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::single_instance {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const Handover&, const Handover&) = default;
};

// Bounds that the running instance enforces, so that a peer cannot make it
// hold more than this per connection. A Linux command line with its
// environment is at most 6 MiB, but the arguments alone rarely pass 1 MiB.
inline constexpr std::size_t handover_header_bytes = 8;
inline constexpr std::size_t max_handover_bytes = std::size_t{1} << 20;  // whole frame
inline constexpr std::size_t max_handover_args = 65536;

// Any thread. The frame for `message`, or an error when it passes the bounds.
Result<std::string> encode_handover(const Handover& message);

// Any thread. The whole frame's size, read from its first
// handover_header_bytes bytes; an error for a foreign or oversized frame.
Result<std::size_t> handover_frame_size(std::string_view header);

// Any thread. Decodes exactly one whole frame.
Result<Handover> decode_handover(std::string_view frame);

// Any thread. `message` cut to the bounds: trailing arguments are dropped
// until it fits (and the folder too, should it alone not fit), so that a
// second start always reaches the running instance whatever its arguments.
Handover fit_handover(Handover message);

// Any thread. This process's own arguments, exactly as it was given them
// (from /proc/self/cmdline, program name first), and its working folder.
Result<Handover> this_process_handover();

}  // namespace platform::single_instance
