#pragma once
// The alert rules (alert-rules.json): read fresh by every alert operation,
// checked before they are written.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/store/alerts.hpp"

namespace notifications {

using core::store::Rules;

std::filesystem::path rules_path();
// The defaults when the file is missing; a damaged file is set aside and the
// defaults apply. Never fails, never cached.
Rules load_rules();

// "{scheme}://{host}/…": what the front end sees of a webhook address.
std::string mask_url(std::string_view url);

// The save rule of a webhook address: https to any host, plain http only to
// localhost or 127.0.0.1, a path, at most 500 bytes. Also checked before
// every delivery, as the file may have been edited by hand.
core::AppResult<void> check_webhook_url(std::string_view url);

// Steps 2 to 6 of a save, in their order; the first failure is the answer.
// A masked address is replaced by the stored one, an empty one removed.
// Shared by "alerts.save_rules" and the configuration import.
core::AppResult<void> check_rules(Rules& r);

}  // namespace notifications
