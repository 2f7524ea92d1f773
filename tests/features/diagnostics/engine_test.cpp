// The checks of zorq-diag as functions (short and small), and the network
// kind of the real program with local-only set, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "features/diagnostics/engine.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;

// Reduces each check to "name=status" in reply order, so a single comparison shows a missing,
// extra or reordered check.
std::vector<std::string> en_summary(const json& r) {
  std::vector<std::string> out;
  for (const auto& c : r["checks"]) out.push_back(c["check"].get<std::string>() + "=" + c["status"].get<std::string>());
  return out;
}

// Writes the sysfs files that the CPU checks read. Frequencies are in kHz, so 2400000 is 2400 MHz,
// and temperatures are in thousandths of a degree. Only cpu0 has a rated maximum. The root is
// returned so that the call can stand directly as an argument.
fs::path en_machine(const fs::path& root, const char* temp_milli) {
  zorq_test::write_file(root / "sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "2400000\n");
  zorq_test::write_file(root / "sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "1200000\n");
  zorq_test::write_file(root / "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3000000\n");
  zorq_test::write_file(root / "sys/class/thermal/thermal_zone0/temp", temp_milli);
  return root;
}

TEST(EnChecks, CpuStressWithReadingsOrTheirAbsence) {
  std::vector<std::string> said;
  // Stores each progress line as its own string, because a view need not stay valid after the
  // call.
  auto say = [&](std::string_view l) { said.emplace_back(l); };
  zorq_test::TempDir cool, hot, bare;
  auto r = diagnostics::cpu_checks(std::chrono::milliseconds(300), say, en_machine(cool.path, "45000\n"));
  EXPECT_EQ(en_summary(r), (std::vector<std::string>{"Computation=pass", "Frequency under load=pass", "Temperature=pass"}));
  // The range runs from the lowest to the highest reading across both processors, converted from
  // kHz to MHz. The rated value comes from cpu0.
  EXPECT_EQ(r["checks"][1]["detail"], "1200–2400 MHz under load (rated 3000 MHz)");
  // The file does not change during the run, so 45000 reads as 45 °C both before and under load.
  EXPECT_EQ(r["checks"][2]["detail"], "highest 45 °C under load (45 °C before)");
  EXPECT_FALSE(r.contains("note"));
  ASSERT_FALSE(said.empty());
  // Progress must not look like the result: the program prints both to the same stream, and the
  // last test takes only the final line as JSON.
  for (const auto& l : said) EXPECT_FALSE(l.starts_with("{"));

  auto h = diagnostics::cpu_checks(std::chrono::milliseconds(100), say, en_machine(hot.path, "96000\n"));
  // 96000 is 96 °C. The outcome follows from the reading alone, however short the load is.
  EXPECT_EQ(h["checks"][2]["status"], "fail");

  auto b = diagnostics::cpu_checks(std::chrono::milliseconds(100), say, bare.path);
  // Readings that the machine does not offer are left out of the checks and named in the note, so
  // their absence does not count as a failure.
  EXPECT_EQ(en_summary(b), (std::vector<std::string>{"Computation=pass"}));
  EXPECT_EQ(b["note"], "Not exposed by this machine: CPU frequency, temperature sensors.");
}

TEST(EnChecks, MemoryPatternsAndTheirSize) {
  auto say = [](std::string_view) {};
  // 4u << 20 is 4 MiB, the size the detail must report.
  auto r = diagnostics::memory_checks(4u << 20, say);
  EXPECT_EQ(en_summary(r), (std::vector<std::string>{"Pattern test=pass"}));
  EXPECT_EQ(r["checks"][0]["detail"], "4 MiB, 5 patterns, no errors");
  // Size 0 means that there is nothing to test. It gives no checks and a note, and it is also what
  // memory_test_size returns when it finds no reading.
  auto none = diagnostics::memory_checks(0, say);
  EXPECT_EQ(none["checks"], json::array());
  EXPECT_TRUE(none.contains("note"));

  zorq_test::TempDir small, big, empty;
  zorq_test::write_file(small.path / "proc/meminfo", "MemTotal: 8000000 kB\nMemFree: 1 kB\nMemAvailable:    4000000 kB\n");
  zorq_test::write_file(big.path / "proc/meminfo", "MemAvailable: 64000000 kB\n");
  // A quarter of MemAvailable, not of the total or free memory: 4000000 kB times 1024, divided by
  // 4, is 1,024,000,000 bytes.
  EXPECT_EQ(diagnostics::memory_test_size(small.path), 4000000ull * 1024 / 4);
  // A quarter of 64000000 kB would be about 16 GB, so the upper limit of 1 GiB applies.
  EXPECT_EQ(diagnostics::memory_test_size(big.path), 1ull << 30);
  EXPECT_EQ(diagnostics::memory_test_size(empty.path), 0u);
}

TEST(EnChecks, NetworkFromReadings) {
  // The three receive errors on eth0 cause the "Link errors" warning. The loopback entry has no
  // error counters, which must be accepted.
  json ifaces = {{"interfaces", json::array({{{"name", "lo"}, {"state", "UNKNOWN"}, {"ipv4", json::array({"127.0.0.1/8"})}},
                                             {{"name", "eth0"}, {"state", "UP"}, {"ipv4", json::array({"10.0.0.2/24"})},
                                              {"rx_errors", 3}, {"tx_errors", 0}}})}};
  json routes = {{"default_gateway", "10.0.0.1"}};
  // The upstream file decides: its two servers are listed in the detail, the comment line is
  // skipped and the local stub address does not appear.
  json dns = {{"upstream_resolv_conf", "# x\nnameserver 1.1.1.1\nnameserver 9.9.9.9\n"}, {"stub_resolv_conf", "nameserver 127.0.0.53\n"}};
  // Each flag becomes a check of its own, so the single false value makes only "Name resolution"
  // fail.
  json conn = {{"gateway_reachable", true}, {"dns_ok", false}, {"internet", true}};

  auto r = diagnostics::network_checks_from(ifaces, routes, dns, conn, false);
  EXPECT_EQ(en_summary(r), (std::vector<std::string>{"Interfaces=pass", "Link errors=warn", "Default gateway=pass",
                                                    "DNS servers=pass", "Gateway reachable=pass",
                                                    "Name resolution=fail", "Internet reachable=pass"}));
  EXPECT_EQ(r["checks"][3]["detail"], "1.1.1.1, 9.9.9.9");

  auto local = diagnostics::network_checks_from(ifaces, routes, dns, conn, true);
  // The three checks that need the network are left out, 7 - 3 = 4, although the same connectivity
  // readings are passed in.
  EXPECT_EQ(local["checks"].size(), 4u);
  EXPECT_TRUE(local["note"].get<std::string>().starts_with("Local-only mode is on"));

  // Readings of other shapes: warnings and a note, never a failed check.
  auto odd = diagnostics::network_checks_from("x", json::array(), nullptr, json(5), false);
  // Unusable interface and connectivity readings produce no rows, while a missing gateway and
  // missing servers remain as warnings.
  EXPECT_EQ(en_summary(odd), (std::vector<std::string>{"Default gateway=warn", "DNS servers=warn"}));
  EXPECT_TRUE(odd.contains("note"));
}

TEST(EnProgram, NetworkRunsForRealWithLocalOnly) {
  zorq_test::TempDir home;
  zorq_test::write_file(home.path / "config/settings.json", R"({"local_only": true})");
  // The engine is expected in the same folder as the main program.
  const std::string engine = (fs::path(zorq_test::program()).parent_path() / "zorq-diag").string();
  auto env = [&](std::vector<std::string> extra) {
    // With -i the child starts from an empty environment, so the runner's own settings cannot
    // reach it. The configuration folder must be the one that holds the settings file written
    // above, or local-only would not be in force.
    std::vector<std::string> args = {"-i", "HOME=" + home.path.string(), "ZORQ_CONFIG_DIR=" + (home.path / "config").string(),
                                     "ZORQ_DATA_DIR=" + (home.path / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return core::exec::run("env", args, std::chrono::seconds(60));
  };
  auto r = env({engine, "network", "--json"});
  // Tells whether the command could be run at all; the exit code is a separate question and is
  // checked next.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->code, 0) << r->err;
  auto lines = core::util::split_lines(r->out);
  ASSERT_FALSE(lines.empty());
  // Covers all lines but the last, which holds the result. Writing i + 1 < size avoids subtracting
  // from an unsigned size.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_FALSE(lines[i].starts_with("{")) << lines[i];
  // Parsing throws when the last line is not a complete JSON document, and that fails the test.
  auto result = json::parse(lines.back());
  EXPECT_TRUE(result["checks"].is_array());
  EXPECT_TRUE(result["note"].get<std::string>().find("Local-only mode is on") != std::string::npos);
  // A real machine may well give warnings here, so only "fail" is ruled out.
  for (const auto& c : result["checks"]) EXPECT_NE(c["status"], "fail") << c.dump();

  // A kind with the wrong case, a kind without --json and no arguments at all are each usage
  // errors: exit code 2 and nothing on standard output, so a reader cannot mistake anything for a
  // result.
  for (auto bad : {std::vector<std::string>{engine, "Full", "--json"}, std::vector<std::string>{engine, "cpu"},
                   std::vector<std::string>{engine}}) {
    auto b = env(bad);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->code, 2);
    EXPECT_EQ(b->out, "");
  }
}

}  // namespace
