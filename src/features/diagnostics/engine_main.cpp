// The command line of zorq-diag: "zorq-diag KIND --json" for cpu, memory or
// network. Progress lines first, the result as the last line, one JSON object.
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "features/diagnostics/engine.hpp"
#include "modules/network/connectivity.hpp"
#include "modules/network/dns.hpp"
#include "modules/network/interfaces.hpp"
#include "modules/network/probe.hpp"
#include "modules/network/routes.hpp"

namespace diagnostics {
using core::json;

namespace {

json data_of(const core::Envelope& env) { return core::util::member_or_null(env.value, "data"); }

// One whole line, at once: a reader waits on each progress line. Through C
// stdio rather than iostreams, whose set-up every start of the program would
// pay for otherwise.
void put_line(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace

json network_checks(const core::Host& host, bool local_only, const EngineSay& say) {
  say("Reading interfaces");
  json interfaces = data_of(network::interfaces(host));
  say("Reading routes");
  json routes = data_of(network::routes(host));
  say("Reading name servers");
  json dns = data_of(network::dns(host));
  json connectivity;
  if (!local_only) {
    say("Probing gateway, name resolution and internet");
    connectivity = data_of(network::connectivity(host));
  }
  return network_checks_from(interfaces, routes, dns, connectivity, local_only);
}

int engine_main(const core::Host& host, int argc, char** argv) {
  const std::string_view usage = "usage: zorq-diag cpu|memory|network --json\n";
  if (argc != 3 || std::string_view(argv[2]) != "--json") {
    std::fputs(usage.data(), stderr);
    return 2;
  }
  const std::string_view kind = argv[1];
  auto say = [](std::string_view line) {
    // A progress line must never be taken for the result.
    put_line(stdout, line.starts_with('{') ? " " + std::string(line) : std::string(line));
  };
  json out;
  if (kind == "cpu")
    out = cpu_checks(host, std::chrono::seconds(10), say);
  else if (kind == "memory")
    out = memory_checks(memory_test_size(host), say);
  else if (kind == "network")
    out = network_checks(host, network::local_only(), say);
  else {
    std::fputs(usage.data(), stderr);
    return 2;
  }
  put_line(stdout, core::json_io::dump_compact(out));
  return 0;
}

}  // namespace diagnostics
