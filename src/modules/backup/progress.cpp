/*
 * Connects a running engine's output and cancel test to a task's ProgressSink. The returned
 * callbacks hold the sink by reference, so it must outlive the command that uses them. The line
 * handlers turn engine output into progress, log lines or a kept summary.
 */
#include "modules/backup/progress.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"

namespace backup {

core::exec::CancelTest cancel_of(core::tasks::ProgressSink& sink) {
  return [&sink] { return sink.cancelled(); };
}

core::exec::LineCallback log_to(core::tasks::ProgressSink& sink) {
  return [&sink](std::string_view line) { sink.log(line); };
}

core::json verification(bool ok, std::string detail) {
  return {{"status", ok ? "verified" : "failed"}, {"detail", std::move(detail)}};
}

void rsync_progress_line(core::tasks::ProgressSink& sink, std::string_view line) {
  for (std::string_view field : core::util::split_words(line)) {
    if (field.back() != '%') continue;
    while (!field.empty() && field.back() == '%') field.remove_suffix(1);
    auto v = core::util::parse_real(field);
    // Leaves the loop for the log call below, so an unreadable percentage is not lost.
    if (!v) break;
    // "1,024 45% 2MB/s" reports 45, and 100% is held at 99.
    sink.progress(std::isnan(*v) ? 99.0 : std::min(*v, 99.0), "Copying");
    return;
  }
  sink.log(line);
}

void restic_progress_line(core::tasks::ProgressSink& sink, std::optional<core::JsonBox>& summary,
                          std::string_view line) {
  auto v = core::json_io::parse(line);
  if (!v) {
    sink.log(line);
    return;
  }
  if (!v->is_object()) return;
  auto type = v->find("message_type");
  if (type == v->end() || !type->is_string()) return;
  if (*type == "status") {
    auto pct = v->find("percent_done");
    // restic sends a fraction: 0.25 becomes 25. Without a number only the stage is reported.
    if (pct != v->end() && pct->is_number())
      sink.progress(pct->get<double>() * 100.0, "Backing up");
    else
      sink.progress(std::nullopt, "Backing up");
  } else if (*type == "summary") {
    summary = core::JsonBox(std::move(*v));
  }
}

}  // namespace backup
