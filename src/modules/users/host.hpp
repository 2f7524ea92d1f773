#pragma once
// Who runs the program and where the account files live: what the users
// queries take from the machine besides its tools, so tests can stand in a
// fixture root and another user.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace users {

struct Host {
  std::filesystem::path root = "/";       // /etc is read below it
  std::string user;                       // account name of the running user; may be empty
  uint32_t uid = 0;                       // effective uid of the program
  std::filesystem::path home;             // the running user's home folder
  std::optional<std::string> session_id;  // XDG_SESSION_ID when set

  // This program on this machine.
  static Host current();
};

}  // namespace users
