#include "modules/security/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/network/sockets.hpp"
#include "modules/row.hpp"
#include "modules/security/accounts.hpp"
#include "modules/security/browsers.hpp"
#include "modules/security/certs.hpp"
#include "modules/security/events.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/listening.hpp"
#include "modules/security/overview.hpp"
#include "modules/security/permissions.hpp"
#include "modules/security/persistence.hpp"
#include "modules/security/privacy.hpp"
#include "modules/security/score.hpp"
#include "modules/security/secure_boot.hpp"
#include "modules/security/ssh.hpp"
#include "modules/security/ssh_keys.hpp"
#include "modules/security/usb_security.hpp"

namespace security {
namespace {
using modules::adapt;

core::Envelope connections_here() { return network::connections(); }
core::Envelope listening_here() { return listening(); }
core::json secure_boot_here() { return secure_boot_state(); }
core::Envelope ssh_here() { return ssh(); }
core::Envelope firewall_here() { return firewall(); }
core::Envelope apparmor_here() { return apparmor(); }
core::Envelope privacy_here() { return privacy(); }
core::Envelope browsers_here() { return browsers(); }
core::Envelope ssh_keys_here() { return ssh_keys(); }

constexpr modules::QueryRow kRows[] = {
    {"security.connections", adapt<&connections_here>()},
    {"security.ports", adapt<&listening_here>()},
    {"security.sudo", adapt<&sudo_audit>()},
    {"security.users", adapt<&user_audit>()},
    {"security.persistence", adapt<&persistence>()},
    {"security.secureboot", adapt<&secure_boot_here>()},
    {"security.usb", adapt<&usb_security>()},
    {"security.permissions", adapt<&permission_audit>()},
    {"security.ssh", adapt<&ssh_here>()},
    {"security.certs", adapt<&certs>()},
    {"security.score", adapt<&score>()},
    {"security.firewall", adapt<&firewall_here>()},
    {"security.apparmor", adapt<&apparmor_here>()},
    {"security.events", adapt<&events>()},
    {"security.logins", adapt<&logins>()},
    {"security.overview", adapt<&overview>()},
    {"security.privacy", adapt<&privacy_here>()},
    {"security.browsers", adapt<&browsers_here>()},
    {"security.ssh_keys", adapt<&ssh_keys_here>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace security
