#pragma once
// Pending updates of each package source: APT ("updates.apt", from the
// simulations), snapd's refreshes ("updates.snap") and Flatpak applications
// with a newer version on their remote ("updates.flatpak").
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/updates/upgradable.hpp"

namespace updates {

// {"driver", "firmware", "from", "kernel", "kept_back", "name", "origin",
// "security", "to"}: the record with the name's kind flags.
core::json apt_update_row(const UpgradablePackage& record);
// The data of "updates.apt" over the records, when the lists were refreshed
// and the clock (seconds since the epoch); a refresh time in the future
// gives a null age.
core::json apt_data(const std::vector<UpgradablePackage>& records, std::optional<uint64_t> lists_at,
                    uint64_t now_secs);
// Empties the count cache, so the next summary agrees with this list.
core::Envelope apt_upgradable(const core::Host& host);
// The same list; with KeptBack::skip its kept-back flags are all false and
// it costs one simulation instead of two.
core::Envelope apt_upgradable_as(const core::Host& host, KeptBack kept);

// {"channel", "name", "publisher", "revision", "version"} copied from one
// entry of snapd's refresh list, null where a member is missing.
core::json snap_refresh_row(const core::json& entry);
// The reply over snapd's answer (or the failure to get one).
core::Envelope snap_refreshes_from(const core::AppResult<core::json>& reply);
core::Envelope snap_refreshes(const core::Host& host);

// {"branch", "name", "origin", "version"} of one "flatpak remote-ls
// --updates" line, null for the columns the line lacks.
core::json flatpak_update_row(std::string_view line);
// One row per output line, empty ones included.
core::json flatpak_update_rows(std::string_view output);
core::Envelope flatpak_updates(const core::Host& host);

}  // namespace updates
