#include "modules/users/host.hpp"

#include <unistd.h>

#include <cstdlib>

#include "core/util/folders.hpp"

namespace users {

Host Host::current() {
  Host h;
  h.user = core::util::current_user();
  h.uid = static_cast<uint32_t>(::geteuid());
  h.home = core::util::home_dir();
  if (const char* s = std::getenv("XDG_SESSION_ID")) h.session_id = s;
  return h;
}

}  // namespace users
