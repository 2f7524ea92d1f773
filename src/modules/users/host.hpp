#pragma once
// Who runs the program, beside the host the users queries read (account
// files, tools), so tests can stand in a fixture root and another user.
// A query row hands its handler the machine's host; the handler's users::Host
// is made from it, with this program's caller beside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/host.hpp"

namespace users {

// The machine's host (its /etc, tools and clocks) with the caller beside it.
struct Host : core::Host {
  std::string user;                       // name of the asking account; may be empty
  uint32_t uid = 0;                       // id of the asking account
  std::filesystem::path home;             // its home folder
  std::optional<std::string> session_id;  // XDG_SESSION_ID of its session, when set

  Host() = default;
  // `machine` with this program as the caller. Not explicit: a row's host
  // becomes the users readers' host on the way in.
  Host(const core::Host& machine);
};

}  // namespace users
