/*
 * Saves jobs through the module's own save_job, recording a refusal as a test failure without
 * stopping, and reads back up to 100 history entries.
 */
#include "support.hpp"

#include <nlohmann/json.hpp>

#include "modules/backup/jobs.hpp"
#include "modules/backup/status.hpp"

namespace backup_test {

std::string Folders::save(core::json job) {
  auto r = backup::save_job(core::host(), core::json{{"job", std::move(job)}});
  EXPECT_TRUE(r) << r.error().message;
  return r ? r->value["data"]["id"].get<std::string>() : "";
}

std::vector<core::json> Folders::history() { return backup::backup_log().read_recent(100); }

}  // namespace backup_test
