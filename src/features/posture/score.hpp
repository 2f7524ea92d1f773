#pragma once
// The security score ("security.score"): ten weighted checks of the
// machine's configuration hygiene; a check that cannot be evaluated leaves
// both sums.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_box.hpp"
#include "core/json_fwd.hpp"
#include "modules/settings/readers.hpp"

namespace posture {

using settings::gsettings_get;

// Appends {"id", "check", "weight", "result", "detail", "fix"}; the answer
// true is "pass", false "fail", none "unknown".
void add_check(core::json& rows, std::string_view id, std::string_view check, uint32_t weight,
               std::optional<bool> answer, std::string detail, std::string_view fix);
// Weights of the rows not "unknown", and of the "pass" rows; a weight that is
// no non-negative whole number counts 0.
uint32_t weight_evaluated(const core::json& rows);
uint32_t weight_passed(const core::json& rows);

// What the ten checks read, gathered by score().
struct ScoreSources {
  bool ufw_installed = true;
  std::optional<bool> ufw;
  core::JsonBox counts;                      // updates::cached_counts
  std::optional<std::string> auto_upgrades;  // 20auto-upgrades text
  std::optional<std::string> apparmor;       // the enabled parameter, trimmed
  core::JsonBox encryption;                  // storage.encryption reply
  core::JsonBox secure_boot;                 // {state, detail}
  core::JsonBox ssh;                         // security.ssh reply
  core::JsonBox listening;                   // security.ports reply
  core::JsonBox permissions;                 // security.permissions reply
  std::optional<std::string> lock;           // gsettings lock-enabled
};
// Read on `host` (the screen lock through the settings reader, which asks
// this session's gsettings).
ScoreSources score_sources(const core::Host& host);

// {"score", "checks", "method"}.
core::json score_data(const ScoreSources& s);
core::Envelope score(const core::Host& host);

}  // namespace posture
