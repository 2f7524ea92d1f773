#pragma once
// One backup job (an element of backup-jobs.json) and its retention policy.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/store/record.hpp"

namespace core::store {

struct Retention {
  // A "retention" object without "keep_last" keeps the last 10; a job with no
  // "retention" at all keeps nothing by count (see Job::retention).
  uint32_t keep_last = 10;
  uint32_t keep_daily = 0;
  uint32_t keep_weekly = 0;
  uint32_t keep_monthly = 0;
  ZORQ_RECORD_CODEC(Retention);
};

struct Job {
  std::string id;
  std::string name;
  std::string kind;
  std::string engine;
  std::vector<std::string> sources;
  std::vector<std::string> excludes;
  std::string destination;
  std::string mode;  // default_mode() when absent
  bool compression = false;
  std::optional<std::string> gpg_recipient;
  std::optional<std::string> schedule;
  Retention retention{0, 0, 0, 0};
  bool enabled = false;
  std::string created;

  // The mode a job takes when its "mode" is absent.
  static std::string default_mode();
  ZORQ_RECORD_CODEC(Job);
};

}  // namespace core::store
