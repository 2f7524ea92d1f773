// Truncated fixtures and random text through every services parser: none
// may crash, and each keeps its own invariants.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "modules/services/boot.hpp"
#include "modules/services/cron.hpp"
#include "modules/services/details.hpp"
#include "modules/services/health.hpp"
#include "modules/services/list.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

std::vector<std::string> svr_samples() {
  std::vector<std::string> out;
  for (const char* f : {"list-units.json", "list-unit-files.json", "show-ssh.txt", "status-ssh.txt", "deps-ssh.txt",
                        "blame.txt", "time.txt", "critical-chain.txt", "list-timers-system.json", "security-ssh.txt"}) {
    const std::string text = zorq_test::read_file(zorq_test::fixture(std::string("services/systemd/") + f));
    for (size_t cut = 0; cut < text.size(); cut += 1 + text.size() / 23) out.push_back(text.substr(0, cut));
    out.push_back(text);
  }
  for (const char* s : {"1.2.3s", "\u00B5s", "5", " \t \n", "=", "x=", "@", "#", "##", "usage_usec ", "[", "{\"unit\":",
                        "[{\"unit\":null}]", "Startup finished in  (", " + ", "\xff\xfe", "\u25CF"})
    out.emplace_back(s);
  std::mt19937 rng(41);
  const std::string alphabet = "0123456789.sminuh \t\n\r=#@()+[]{}\",:-*\u00B5";
  for (int i = 0; i < 400; ++i) {
    out.push_back(zorq_test::random_text(rng, alphabet, 80));
  }
  return out;
}

}  // namespace

TEST(ServicesParsersRandom, NoCrashAndInvariants) {
  for (const auto& text : svr_samples()) {
    SCOPED_TRACE(json(text).dump(-1, ' ', false, json::error_handler_t::replace));
    const size_t lines = core::util::split_lines(text).size();

    const json parsed = json::parse(text, nullptr, false);
    const json v = parsed.is_discarded() ? json(nullptr) : parsed;
    const json rows = services::service_rows(v, v, false, {});
    ASSERT_TRUE(rows.is_array());

    EXPECT_TRUE(services::unit_properties(text).is_object());
    EXPECT_EQ(services::dependency_rows(text).size(), lines > 0 ? lines - 1 : 0);
    const json score = services::security_score(text);
    EXPECT_TRUE(score.is_null() == (lines == 0));

    EXPECT_TRUE(std::isfinite(services::duration_ms(text)));
    for (auto line : core::util::split_lines(text))
      if (auto row = services::blame_row(line)) { EXPECT_TRUE((*row)["ms"].is_number()); }
    const json phases = services::boot_phases(text);
    for (const auto& [name, ms] : phases.items()) EXPECT_TRUE(ms.is_number());
    const json report = services::boot_report({text, text, text, text});
    EXPECT_LE(report["blame"].size(), 40u);
    EXPECT_LE(report["boots"].size(), 10u);

    for (const auto& row : services::user_cron_rows(text)) EXPECT_LT(row["line_no"].get<size_t>(), lines);
    for (const auto& row : services::system_cron_rows("/etc/crontab", text))
      EXPECT_FALSE(row["entry"].get<std::string>().empty());
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{lines}}) {
      auto t = services::toggled_crontab(text, n, n % 2 == 0);
      EXPECT_EQ(bool(t), n < lines);
      if (t) { EXPECT_EQ(core::util::split_lines(*t).size(), lines); }
    }

    EXPECT_TRUE(services::timer_rows(v, v).is_array());
    EXPECT_TRUE(services::heavy_report(v, 1)["top"].is_array());
  }
}
