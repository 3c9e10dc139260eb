#pragma once
// Pieces shared by both sides of the socket.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>

#include "platform/result.hpp"
#include "unique_fd.hpp"

namespace platform::single_instance::detail {

// The one byte the running instance answers a whole message with.
inline constexpr char acknowledgement = '\x06';

Result<sockaddr_un> socket_address(const std::filesystem::path& socket);

// Takes the exclusive lock on `lock` (creating the file), waiting at most
// `timeout` for another holder. The lock goes with the descriptor.
Result<UniqueFd> take_lock(const std::filesystem::path& lock, std::chrono::milliseconds timeout);

}  // namespace platform::single_instance::detail
