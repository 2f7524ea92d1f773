/*
 * Builds the users queries' host by copying the machine's host and asking it for the caller's
 * name, id, home folder and session, so these stay as they were at construction.
 */
#include "modules/users/host.hpp"

namespace users {

Host::Host(const core::Host& machine)
    : core::Host(machine),
      user(machine.user_name()),
      uid(machine.user_id()),
      home(machine.home_dir()),
      session_id(machine.env("XDG_SESSION_ID")) {}

}  // namespace users
