#pragma once
// What a step run by the privileged helper reports when it finishes, and the
// verification of an action's effect. Neither has a file of its own.
#include <optional>
#include <string>
#include <utility>

#include "core/json_box.hpp"
#include "core/store/record.hpp"

namespace core::store {

struct Verification {
  std::string status;
  std::string detail;
  std::optional<JsonBox> after;

  static Verification verified(std::string detail) { return {"verified", std::move(detail), {}}; }
  static Verification failed(std::string detail) { return {"failed", std::move(detail), {}}; }
  static Verification unverifiable(std::string detail) { return {"unverifiable", std::move(detail), {}}; }
  // Both details are made before the verdict is known; the other is dropped.
  static Verification pick(bool ok, std::string verified_detail, std::string failed_detail) {
    return ok ? verified(std::move(verified_detail)) : failed(std::move(failed_detail));
  }
  ZORQ_RECORD_CODEC(Verification);
};

struct Outcome {
  JsonBox result;
  std::optional<JsonBox> before;
  Verification verification;
  ZORQ_RECORD_CODEC(Outcome);
};

}  // namespace core::store
