/*
 * Runs whichever tracing tool is installed, traceroute first, and reads its output line by line
 * into hops. parse_hop takes the leading number, then the first valid IP address and the first
 * time in the rest. Lines without a leading number, such as headings, give no hop but stay in the
 * raw text.
 */
#include "modules/network/trace.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;

namespace {

std::string_view strip_all(std::string_view s, std::string_view tail) {
  while (!tail.empty() && s.ends_with(tail)) s.remove_suffix(tail.size());
  return s;
}

// traceroute writes the unit apart ("0.512 ms"), tracepath joined ("0.512ms").
std::optional<double> hop_ms(const std::vector<std::string_view>& words) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (!words[i + 1].starts_with("ms")) continue;
    if (auto v = core::util::parse_real(strip_all(words[i], "ms"))) return v;
    break;
  }
  for (auto w : words) {
    if (w.size() < 2 || !w.ends_with("ms")) continue;
    if (auto v = core::util::parse_real(w.substr(0, w.size() - 2))) return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<json> parse_hop(std::string_view line) {
  const auto raw = core::util::trim_view(line);
  const auto cut = raw.find_first_of(": ");
  if (cut == std::string_view::npos) return std::nullopt;
  // For "1?: [LOCALHOST]" the cut falls at the colon, and dropping the "?" leaves 1.
  auto number = core::util::parse_u64(strip_all(core::util::trim_view(raw.substr(0, cut)), "?"));
  if (!number || *number > std::numeric_limits<uint32_t>::max()) return std::nullopt;

  const auto words = core::util::split_words(raw.substr(cut + 1));
  // Stays null for a hop that did not answer ("3 *"), which is still reported with its number.
  json address;
  for (auto w : words)
    if (core::util::validate_ip(w)) {
      address = w;
      break;
    }
  auto ms = hop_ms(words);

  json hop = json::object();
  hop["hop"] = *number;
  hop["address"] = std::move(address);
  hop["ms"] = ms && std::isfinite(*ms) ? json(*ms) : json();
  hop["raw"] = raw;
  return hop;
}

core::Envelope trace(const core::Host& machine, std::string_view host) {
  if (auto v = core::util::validate_host(host); !v) return unsupported(v.error().message);
  if (auto refused = refuse_outside_host(machine, host)) return std::move(*refused);
  const bool traceroute = machine.has_tool("traceroute");
  const std::string h(host);
  auto r = traceroute
               ? machine.run("traceroute", {"-n", "-w", "2", "-q", "1", "-m", "25", "--", h}, std::chrono::seconds(90))
               : machine.run("tracepath", {"-n", "-m", "25", h}, std::chrono::seconds(90));
  if (!r) return unsupported(r.error().message);
  json hops = json::array();
  // The exit code is not looked at, so the hops printed before a run ended badly are kept.
  for (auto line : core::util::split_lines(r->out))
    if (auto hop = parse_hop(line)) hops.push_back(std::move(*hop));
  json report = json::object();
  report["host"] = host;
  report["tool"] = traceroute ? "traceroute" : "tracepath";
  report["hops"] = std::move(hops);
  // Moved out only now, since the hops above are parsed from this text.
  report["raw"] = std::move(r->out);
  return modules::ok(std::move(report));
}

}  // namespace network
