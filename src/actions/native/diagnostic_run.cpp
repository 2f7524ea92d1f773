/*
 * Runs one kind of diagnostic, or all six in turn, and gathers the sections into one record.
 * Processor, memory and network tests go to an external engine through engine_run, which streams
 * its log lines and enforces a time limit; the rest come from functions in the setup. The record
 * is redacted, then appended to the log and returned. An error or cancellation in any section ends
 * the run before anything is stored.
 */
#include "actions/native/diagnostic_run.hpp"

#include <array>
#include <chrono>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "modules/logs/diagnostic.hpp"

namespace actions::native {
using core::json;
using diagnostics::DiagnosticSetup;
using diagnostics::kEngineName;

namespace {

// The order is the order in which a full run works and reports progress.
constexpr std::array<std::string_view, 6> kAllKinds = {"cpu", "memory", "storage", "network", "hardware", "packages"};

bool is_engine_kind(std::string_view kind) { return kind == "cpu" || kind == "memory" || kind == "network"; }

core::AppResult<json> engine_run(std::string_view kind, core::tasks::ProgressSink& sink, const DiagnosticSetup& setup) {
  // A setup without an engine lookup is treated as one whose engine was not found.
  auto engine = setup.engine ? setup.engine() : diagnostics::engine_not_found();
  if (!engine) return std::move(engine).error();
  const auto deadline = std::chrono::steady_clock::now() + setup.engine_limit;
  bool timed_out = false;
  // Polled during the run. Cancellation is tested first and leaves timed_out unset, so a user's
  // cancel after the deadline is still reported as a cancel.
  auto stop = [&] {
    if (sink.cancelled()) return true;
    if (std::chrono::steady_clock::now() >= deadline) timed_out = true;
    return timed_out;
  };
  auto on_line = [&](std::string_view line) {
    // Lines that open with a brace are the engine's JSON, which engine_section takes from the
    // collected output; the others are progress text for the user.
    if (!line.starts_with('{')) sink.log(line);
  };
  auto r = setup.host.run_streaming(*engine, {std::string(kind), "--json"}, {}, on_line, stop, true);
  if (!r) {
    // Stopping at the deadline also comes back as Cancelled, so timed_out is what tells the two
    // apart.
    if (timed_out && r.error().code == core::ErrorCode::Cancelled)
      return core::AppError::make(core::ErrorCode::Timeout,
                                  fmt::format("{} timed out after {:g}s", kEngineName,
                                              std::chrono::duration<double>(setup.engine_limit).count()));
    return std::move(r).error();
  }
  return diagnostics::engine_section(r->out, r->err);
}

}  // namespace

core::AppResult<json> run_diagnostic_with(std::string_view kind, core::tasks::ProgressSink& sink,
                                          const DiagnosticSetup& setup) {
  if (auto r = logs::check_diagnostic_kind(kind); !r) return std::move(r).error();
  std::vector<std::string_view> kinds;
  if (kind == "full")
    kinds.assign(kAllKinds.begin(), kAllKinds.end());
  else
    kinds.push_back(kind);
  const double n = static_cast<double>(kinds.size());
  json results = json::object();
  for (size_t i = 0; i < kinds.size(); ++i) {
    std::string_view k = kinds[i];
    if (sink.cancelled()) return core::AppError::make(core::ErrorCode::Cancelled, "Diagnostics cancelled");
    // Progress marks the start of a section: in a full run, "storage" at i = 2 reports 33.3
    // percent.
    sink.progress(static_cast<double>(i) / n * 100.0, fmt::format("Running {} diagnostic", k));
    json section;
    if (is_engine_kind(k)) {
      auto r = engine_run(k, sink, setup);
      if (!r) return std::move(r).error();
      section = std::move(r).value();
    } else {
      // Whatever is neither storage nor hardware falls to packages, so a kind added to kAllKinds
      // needs its own case here or in is_engine_kind.
      const auto& produce = k == "storage" ? setup.storage : k == "hardware" ? setup.hardware : setup.packages;
      // A reading missing from the setup gives null for its section and does not end the run.
      section = produce ? produce() : json(nullptr);
    }
    results[std::string(k)] = std::move(section);
  }
  json record = {{"id", fmt::format("d{}", core::util::now_ms_system())},
                 {"ts", core::util::now_iso()},
                 {"kind", std::string(kind)},
                 {"results", std::move(results)}};
  // An engine or a reading may carry a proxy password or a token.
  record = core::util::redact_value(record);
  // A failed append is ignored: the user still gets the report, though it is not kept.
  if (setup.log) (void)setup.log().append(record);
  // A failed check alters only the detail. The status says that the run completed, not that the
  // machine is well.
  const bool failed = diagnostics::has_failed_check(record["results"]);
  json verification = {
      {"status", "verified"},
      {"detail", failed ? "Diagnostics completed with failed checks — see report" : "Diagnostics completed"}};
  return json{{"report", std::move(record)}, {"verification", std::move(verification)}};
}

core::AppResult<json> run_diagnostic(const core::Host& host, std::string_view kind, core::tasks::ProgressSink& sink) {
  return run_diagnostic_with(kind, sink, diagnostics::default_diagnostic_setup(host));
}

}  // namespace actions::native
