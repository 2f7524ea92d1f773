#pragma once
// Host name, clock and regional settings as systemd and GNOME report them.
#include "core/envelope.hpp"

namespace settings {

// "settings.system", "settings.timezones", "settings.locales". Each runs its
// tools anew and answers "available" whatever they do.
core::Envelope system();
core::Envelope timezones();
core::Envelope locales();

}  // namespace settings
