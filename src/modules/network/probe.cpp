#include "modules/network/probe.hpp"

#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "core/json.hpp"

namespace network {

const Runner& system_runner() {
  static const Runner runner{
      [](std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds timeout) {
        return core::exec::run(program, args, timeout);
      },
      [](std::string_view program) { return core::exec::command_exists(program); }};
  return runner;
}

core::AppResult<core::json> run_json(const Runner& runner, std::string_view program,
                                     const std::vector<std::string>& args) {
  auto r = runner.run(program, args, std::chrono::seconds(30));
  if (!r) return std::move(r).error();
  if (r->code != 0) return core::exec::classify_failure(program, *r);
  return core::json_io::parse(r->stdout);
}

bool local_only() { return app::load_prefs().local_only; }

core::Envelope unsupported(std::string_view why) { return core::envelope::avail("unsupported", why, nullptr); }

}  // namespace network
