#pragma once
// The headline facts of the security page ("security.overview"): the score
// with its checks and the five facts it is built around, each copied from
// its own reader.
#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_box.hpp"
#include "core/json_fwd.hpp"

namespace posture {

// What the overview copies, as its readers answered.
struct OverviewSources {
  core::JsonBox score;        // the "security.score" reply
  core::JsonBox ufw;          // true, false or null
  core::JsonBox apparmor;     // the enabled parameter's text, or null
  core::JsonBox secure_boot;  // {state, detail}
  core::JsonBox counts;       // updates::cached_counts
  core::JsonBox encryption;   // the "storage.encryption" reply
};
core::json overview_data(const OverviewSources& s);
core::Envelope overview(const core::Host& host);

}  // namespace posture
