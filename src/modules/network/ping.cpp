/*
 * Runs the system's ping against a checked host and reads reply times, loss and round-trip figures
 * from its text. `ping` refuses bad or outside hosts before any packet is sent, then hands the
 * output to `ping_report`, which applies the small parsers line by line. What cannot be found
 * becomes null, and the raw text goes along with the parsed values.
 */
#include "modules/network/ping.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;

namespace {

// JSON has no way to write infinity or NaN, so they become null like a missing value.
json number_or_null(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// The text after the first `mark`, up to a second one if the text has it.
std::string_view between_marks(std::string_view text, std::string_view mark) {
  // With the mark "time=", "ttl=64 time=0.045 ms" leaves "0.045 ms". If no second mark follows,
  // `find` gives npos and `substr` takes the rest.
  auto at = text.find(mark);
  if (at == std::string_view::npos) return {};
  auto rest = text.substr(at + mark.size());
  return rest.substr(0, rest.find(mark));
}

}  // namespace

std::optional<double> reply_time_ms(std::string_view line) {
  if (line.find("time=") == std::string_view::npos) return std::nullopt;
  auto words = core::util::split_words(between_marks(line, "time="));
  if (words.empty()) return std::nullopt;
  return core::util::parse_real(words.front());
}

// Splits the line at ", " and reads the number before "%". In "4 packets transmitted, 3 received,
// 25% packet loss, time 3004ms" the third piece gives 25. If that number cannot be read the result
// is nullopt, and later lines are not tried.
std::optional<double> packet_loss(std::string_view output) {
  for (auto line : core::util::split_lines(output)) {
    if (line.find("packet loss") == std::string_view::npos) continue;
    while (true) {
      auto cut = line.find(", ");
      auto piece = line.substr(0, cut);
      if (piece.find("packet loss") != std::string_view::npos)
        return core::util::parse_real(core::util::trim_view(piece.substr(0, piece.find('%'))));
      if (cut == std::string_view::npos) break;
      line.remove_prefix(cut + 2);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<double> rtt_values(std::string_view values) {
  std::vector<double> out;
  while (true) {
    auto cut = values.find('/');
    auto piece = values.substr(0, cut);
    while (piece.ends_with(" ms")) piece.remove_suffix(3);
    // An unreadable piece keeps its place as 0, because the caller tells minimum, average, maximum
    // and deviation apart by position alone.
    out.push_back(core::util::parse_real(piece).value_or(0.0));
    if (cut == std::string_view::npos) break;
    values.remove_prefix(cut + 1);
  }
  return out;
}

json ping_report(std::string_view host, const core::exec::CommandOutput& output) {
  json replies = json::array();
  std::optional<std::string_view> summary;
  for (auto line : core::util::split_lines(output.out)) {
    if (line.find("time=") != std::string_view::npos) {
      if (auto ms = reply_time_ms(line)) replies.push_back(number_or_null(ms));
    }
    // The first summary line wins. The view points into `output.out`, which outlives it.
    if (!summary && line.find("min/avg/max") != std::string_view::npos) summary = line;
  }
  std::vector<double> rtt;
  // The test for " = " matters: `rtt_values` returns one value even for an empty text, so without
  // it a summary lacking that part would report a number as "min" instead of null.
  if (summary && summary->find(" = ") != std::string_view::npos) rtt = rtt_values(between_marks(*summary, " = "));
  // Positions beyond the values found give null, so a summary with three values leaves
  // "jitter_mdev" null.
  auto at = [&](size_t i) { return i < rtt.size() ? number_or_null(rtt[i]) : json(); };

  json r = json::object();
  r["host"] = host;
  r["replies_ms"] = std::move(replies);
  r["loss_pct"] = number_or_null(packet_loss(output.out));
  r["min"] = at(0);
  r["avg"] = at(1);
  r["max"] = at(2);
  r["jitter_mdev"] = at(3);
  r["ok"] = output.code == 0;
  r["raw"] = output.out + output.err;
  return r;
}

core::Envelope ping(const core::Host& machine, std::string_view host, uint32_t count) {
  if (auto v = core::util::validate_host(host); !v) return unsupported(v.error().message);
  if (auto refused = refuse_outside_host(machine, host)) return std::move(*refused);
  // The limit keeps the run short: 20 requests at ping's usual one-second interval end well within
  // the 60 seconds allowed below. A count of 50 becomes 20.
  const uint32_t n = count == 0 ? 1 : std::min<uint32_t>(count, 20);
  auto r = machine.run("ping", {"-c", std::to_string(n), "-W", "2", "-n", "--", std::string(host)},
                       std::chrono::seconds(60));
  // A ping that ran and got no reply does not end here; its exit code makes "ok" false in the
  // report.
  if (!r) return unsupported(r.error().message);
  return modules::ok(ping_report(host, *r));
}

}  // namespace network
