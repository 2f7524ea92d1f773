#pragma once
// Host name, clock and regional settings as systemd and GNOME report them.
#include "core/envelope.hpp"
#include "core/host.hpp"

namespace settings {

// "settings.system", "settings.timezones", "settings.locales". Each runs its
// tools anew and answers "available" whatever they do.
core::Envelope system(const core::Host& host);
core::Envelope timezones(const core::Host& host);
core::Envelope locales(const core::Host& host);

}  // namespace settings
