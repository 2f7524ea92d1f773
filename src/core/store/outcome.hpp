#pragma once
// What a step run by the privileged helper reports when it finishes, and the
// verification of an action's effect. Neither has a file of its own.
#include <optional>
#include <string>

#include "core/json_box.hpp"
#include "core/store/record.hpp"

namespace core::store {

struct Verification {
  std::string status;
  std::string detail;
  std::optional<JsonBox> after;
  ZORQ_RECORD_CODEC(Verification);
};

struct Outcome {
  JsonBox result;
  std::optional<JsonBox> before;
  Verification verification;
  ZORQ_RECORD_CODEC(Outcome);
};

}  // namespace core::store
