#pragma once
// What the rest of the system sees of change tracking: the view and check
// queries of both kinds and the change watch of the periodic alert checks.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/changes/baseline.hpp"

namespace changes {

// {"since", "checked", "items": [{item, value}], "history"} of a kind.
core::Envelope view(std::string_view kind);

// The first look at a kind records its baseline.
core::Envelope hardware(const core::Host& host);
core::Envelope permissions(const core::Host& host);
// {"result", "view"} after comparing now.
core::AppResult<core::Envelope> hardware_check(const core::Host& host);
core::AppResult<core::Envelope> permissions_check(const core::Host& host);

// Severity of a "Permissions changed" notice: a new set-ID program or
// account, or a changed sudo/admin group or SSH key set, is a warning.
std::string_view permission_severity(const core::json& diff);

// What the watch needs of the machine and the notification service.
struct WatchInputs {
  std::function<int64_t()> now_ms;
  std::function<Inventory()> hardware;
  std::function<Inventory()> permission;
  std::function<void(std::string_view category, std::string_view severity, std::string_view title,
                     std::string_view body, std::string_view module)>
      notify;
};
// The host's inventories and clock; notices go to its notification centre.
WatchInputs machine_watch_inputs(const core::Host& host);

// When a watch last ran; kept by its caller (the alert checks' passes).
struct WatchState {
  std::mutex mutex;
  int64_t last_run_ms = 0;
};

// At most once per 30 minutes per state (the first call runs): takes both
// inventories, compares them and announces what changed.
void check_and_notify(const WatchInputs& in, WatchState& state);

}  // namespace changes
