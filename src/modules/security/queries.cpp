#include "modules/security/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/network/sockets.hpp"
#include "modules/row.hpp"
#include "modules/users/sudo.hpp"
#include "modules/security/accounts.hpp"
#include "modules/security/browsers.hpp"
#include "modules/security/certs.hpp"
#include "modules/security/events.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/listening.hpp"
#include "modules/security/permissions.hpp"
#include "modules/security/persistence.hpp"
#include "modules/security/privacy.hpp"
#include "modules/hardware/secure_boot.hpp"
#include "modules/security/ssh.hpp"
#include "modules/security/ssh_keys.hpp"
#include "modules/security/usb_security.hpp"

namespace security {
namespace {
using modules::adapt;
using modules::Api;

constexpr modules::QueryRow kRows[] = {
    {"security.connections", adapt<&network::connections>(), Api::read},
    {"security.ports", adapt<&listening>(), Api::read},
    {"security.sudo", adapt<&users::sudo_audit>(), Api::read},
    // The users page asks the same under its own name.
    {"security.users", adapt<&user_audit>(), Api::read},
    {"security.persistence", adapt<&persistence>(), Api::read},
    {"security.secureboot", adapt<&hardware::secure_boot_state>(), Api::read},
    {"security.usb", adapt<&usb_security>(), Api::read},
    {"security.permissions", adapt<&permission_audit>(), Api::read},
    {"security.ssh", adapt<&ssh>(), Api::read},
    {"security.certs", adapt<&certs>(), Api::read},
    {"security.firewall", adapt<&firewall>(), Api::read},
    {"security.apparmor", adapt<&apparmor>(), Api::read},
    {"security.events", adapt<&events>(), Api::read},
    {"security.logins", adapt<&logins>(), Api::read},
    {"security.privacy", adapt<&privacy>(), Api::read},
    {"security.browsers", adapt<&browsers>(), Api::read},
    {"security.ssh_keys", adapt<&ssh_keys>(), Api::files},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace security
