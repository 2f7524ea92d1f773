#include "modules/users/host.hpp"

#include <unistd.h>

#include <cstdlib>

#include "core/util/folders.hpp"

namespace users {

Host::Host(const core::Host& machine)
    : core::Host(machine),
      user(core::util::current_user()),
      uid(static_cast<uint32_t>(::geteuid())),
      home(core::util::home_dir()) {
  if (const char* s = std::getenv("XDG_SESSION_ID")) session_id = s;
}

}  // namespace users
