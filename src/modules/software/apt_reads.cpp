#include "modules/software/apt_reads.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/sha256.hpp"
#include "core/util/shared_runs.hpp"
#include "modules/software/apt_sim.hpp"

namespace software {

namespace {

using Output = core::AppResult<core::exec::CommandOutput>;

// A report's sections ask the same question at once (apt-mark showmanual
// for the package list and the manifest): seconds of apt's reading where the
// system keeps no package cache, done once.
core::util::SharedRuns<Output>& reads_under_way() {
  static core::util::SharedRuns<Output> runs;
  return runs;
}

Output kept_read(const core::Host& host, std::string_view program, const std::vector<std::string>& args,
                 std::chrono::nanoseconds timeout, const std::string& what, const std::string& key) {
  // One file per question, so each keeps its own answer across states.
  const auto file =
      core::util::data_subdir("cache") / "apt-reads" / (core::util::sha256_hex(what).substr(0, 16) + ".json");
  std::optional<core::AppError> failed;
  std::optional<core::exec::CommandOutput> other;
  auto kept = core::store::kept_for_key(file, key, [&]() -> std::optional<core::json> {
    auto r = host.run(program, args, timeout);
    if (!r) {
      failed = std::move(r).error();
      return std::nullopt;
    }
    if (r->code != 0) {
      other = std::move(*r);
      return std::nullopt;
    }
    return core::json::array({r->out, r->err});
  });
  if (failed) return std::move(*failed);
  if (other) return std::move(*other);
  if (kept && kept->is_array() && kept->size() == 2 && (*kept)[0].is_string() && (*kept)[1].is_string())
    return core::exec::CommandOutput{(*kept)[0].get<std::string>(), (*kept)[1].get<std::string>(), 0};
  return host.run(program, args, timeout);
}

}  // namespace

Output apt_read(const core::Host& host, std::string_view program, const std::vector<std::string>& args,
                std::chrono::nanoseconds timeout) {
  if (actions::plan::simulations_in_memory()) return host.run(program, args, timeout);
  const std::string what = fmt::format("{}|{}", program, fmt::join(args, "\x1f"));
  const std::string key =
      fmt::format("{}|{}|{}", actions::plan::apt_state(host), host.tool_lookup(std::string(program)).value_or(""), what);
  return reads_under_way().run(key, [&] { return kept_read(host, program, args, timeout, what, key); });
}

std::size_t apt_reads_waiting() { return reads_under_way().waiting(); }

}  // namespace software
