// The short-lived query mode: one reply on standard output, nothing logged.
#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/tasks.hpp"
#include "entry/entry.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/delivery.hpp"

namespace entry {

void write_all(std::FILE* f, std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

int run_query_cli(std::string_view name, const std::optional<std::string>& json_text) {
  core::json args = json_text ? core::json_io::parse_or_null(*json_text) : core::json();
  auto r = modules::query(name, args);
  if (r)
    write_all(stdout, core::json_io::dump_pretty(r.value()) + "\n");
  else
    write_all(stderr, r.error().to_json_text() + "\n");
  // Work the query started (a backup, an automation run) would die midway
  // with the process.
  while (core::tasks::running_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Each delivery ends by itself (curl's 10 s, the mail program's 60 s).
  notifications::wait_for_deliveries();
  return r ? 0 : 1;
}

}  // namespace entry
