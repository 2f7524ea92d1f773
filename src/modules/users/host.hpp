#pragma once
// Who runs the program, beside the host the users queries read (account
// files, tools), so tests can stand in a fixture root and another user.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/host.hpp"

namespace users {

// The machine's host (its /etc, tools and clocks) with the caller beside it.
struct Host : core::Host {
  std::string user;                       // account name of the running user; may be empty
  uint32_t uid = 0;                       // effective uid of the program
  std::filesystem::path home;             // the running user's home folder
  std::optional<std::string> session_id;  // XDG_SESSION_ID when set

  // This program on this machine.
  static Host current();
};

}  // namespace users
