#include "modules/services/cron.hpp"

#include <chrono>

#include "core/exec.hpp"
#include "core/util/text.hpp"

namespace services {

std::string user_crontab() {
  auto r = core::exec::run("crontab", {"-l"}, std::chrono::seconds(30));
  if (!r || r->code != 0) return "";
  return std::move(r->stdout);
}

std::vector<std::string_view> crontab_lines(std::string_view text) { return core::util::split_lines(text); }

}  // namespace services
