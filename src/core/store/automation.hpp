/*
 * Holds one automation rule and its retry policy; the initialisers here double as the defaults for
 * keys missing from a stored rule, so changing one changes how existing files load.
 */
#pragma once
// One automation rule (an element of automations.json) and its retry policy.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_box.hpp"
#include "core/store/record.hpp"

namespace core::store {

struct Retry {
  uint32_t max = 1;
  uint32_t delay_minutes = 15;
  ZORQ_RECORD_CODEC(Retry);
};

struct Automation {
  std::string id;
  std::string name;
  bool enabled = true;
  JsonBox trigger;
  JsonBox action;
  Retry retry;
  std::optional<std::string> last_run;
  std::optional<std::string> last_result;
  std::optional<std::string> last_detail;
  std::string created;
  bool require_approval = false;
  std::optional<std::string> pending_since;
  ZORQ_RECORD_CODEC(Automation);
};

}  // namespace core::store
