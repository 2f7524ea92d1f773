/*
 * Flips one line of the user's crontab between active and commented out, then checks the outcome.
 * The new table is made whole in memory from the current one, handed to the crontab program, and
 * read back from the host, so the reported status rests on what was stored and not on the exit
 * code alone.
 */
#include "actions/native/cron.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/services/cron.hpp"

namespace actions::native {

using core::json;
using services::crontab_lines;
using services::toggled_crontab;
using services::user_crontab;

core::AppResult<json> cron_toggle(const core::Host& host, uint64_t line_no, bool enabled,
                                  std::string_view crontab_program) {
  auto text = toggled_crontab(user_crontab(host), line_no, enabled);
  if (!text) return std::move(text).error();
  // crontab reads what it is given or exits first; either way the write
  // never ends this process, and the run is bounded like every other.
  auto r = host.run_input(crontab_program, {"-"}, *text, std::chrono::seconds(30));
  if (!r) return std::move(r).error();
  if (r->code != 0) {
    auto e = core::AppError::make(core::ErrorCode::CommandFailed, "crontab rejected the change");
    if (auto err = core::util::trim_view(r->err); !err.empty())
      e.detail = core::exec::truncate(core::util::redact(err), 4000);
    return e;
  }
  const auto now = user_crontab(host);
  const auto lines = crontab_lines(now);
  // Starts as the opposite of the request, so a line_no past the end of the table read back
  // reports "failed".
  bool now_enabled = !enabled;
  if (line_no < lines.size()) {
    const std::string_view s = core::util::trim_start_view(lines[line_no]);
    now_enabled = s.empty() || !s.starts_with('#');
  }
  return json{{"verification", json{{"status", now_enabled == enabled ? "verified" : "failed"},
                                    {"detail", "Crontab updated"}}}};
}

}  // namespace actions::native
