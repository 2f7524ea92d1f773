/*
 * Checks a host, asks resolvectl for one record type and turns its output into a reply. `lookup`
 * validates the host and applies the local-only rule before it starts the command, so a refused
 * host causes no query. `record_type` reduces the requested type to an entry of a fixed table, and
 * `lookup_report` shapes the output without running anything.
 */
#include "modules/network/lookup.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;

namespace {
constexpr std::array<std::string_view, 9> kTypes = {"A", "AAAA", "MX", "TXT", "NS", "CNAME", "PTR", "SOA", "SRV"};

// `upper` must already be in capitals, since only `a` is folded. The folding is done by hand so
// that the locale has no say.
bool same_ascii_letters(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}
}  // namespace

// Returns the table's own text, not a view of `asked`, so the result stays valid after the
// argument is gone. "mx" gives "MX"; "ANY" is not in the table and gives "A".
std::string_view record_type(std::string_view asked) {
  for (auto t : kTypes)
    if (same_ascii_letters(asked, t)) return t;
  return "A";
}

json lookup_report(std::string_view host, std::string_view type, const core::exec::CommandOutput& output,
                   std::chrono::milliseconds took) {
  json answers = json::array();
  for (auto line : core::util::split_lines(output.out))
    if (auto t = core::util::trim_view(line); !t.empty()) answers.push_back(t);
  json r = json::object();
  r["host"] = host;
  r["type"] = type;
  // Success is the command's exit code, not the number of answers.
  r["ok"] = output.code == 0;
  r["answers"] = std::move(answers);
  r["error"] = core::util::trim(output.err);
  // A negative duration is held at 0, because the cast to unsigned would turn -1 into
  // 18446744073709551615.
  r["ms"] = static_cast<uint64_t>(took.count() < 0 ? 0 : took.count());
  r["resolver"] = "systemd-resolved";
  return r;
}

core::Envelope lookup(const core::Host& machine, std::string_view host, std::string_view type) {
  if (auto v = core::util::validate_host(host); !v) return unsupported(v.error().message);
  if (auto refused = refuse_outside_host(machine, host)) return std::move(*refused);
  const auto t = record_type(type);
  // Timed on the machine's clock, as every time its replies give.
  const int64_t start = machine.mono_ms();
  // The "--" ends the options, so a host that starts with a dash is still read as a name.
  auto r = machine.run("resolvectl", {"query", "--legend=no", "-t", std::string(t), "--", std::string(host)},
                       std::chrono::seconds(15));
  const auto took = std::chrono::milliseconds(machine.mono_ms() - start);
  // Only a run that gave no result ends here. A query that resolvectl answers with an error code
  // still yields a report, with "ok" false and its message under "error".
  if (!r) return unsupported(r.error().message);
  return modules::ok(lookup_report(host, t, *r, took));
}

}  // namespace network
