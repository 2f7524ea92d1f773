// The dashboard summary: its readers on bad input, the attention rules, a
// whole computation over fake tools and a fixture root, and the 60-second slot.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "features/summary/summary.hpp"
#include "modules/fake_tools.hpp"
#include "modules/mod.hpp"
#include "support/fixtures.hpp"

namespace {

namespace sys = ::summary;
using core::json;
using zorq_test::TempDir;
using zorq_test::write_file;

TEST(SummaryUnits, CountsOnlyAnArrayAndSkipsOddElements) {
  auto list = json::parse(R"([
    {"unit": "a.service", "active": "failed", "sub": "failed"},
    {"unit": "b.service", "active": "active", "sub": "running"},
    {"unit": 7, "active": "failed", "sub": "running"},
    {"active": "failed"},
    42, "text", null,
    {"unit": "c.service", "active": "failed", "sub": "dead"}
  ])");
  auto c = sys::count_units(list);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->total, 8u);  // every element, whatever its shape
  EXPECT_EQ(c->running, 2u);
  EXPECT_EQ(c->failed, (std::vector<std::string>{"a.service", "c.service"}));

  for (const char* wrong : {R"({"unit": "a"})", "12", R"("x")", "null", "true"})
    EXPECT_FALSE(sys::count_units(json::parse(wrong))) << wrong;

  json many = json::array();
  for (int i = 0; i < 100'000; ++i) many.push_back({{"unit", "u"}, {"active", "failed"}, {"sub", "running"}});
  auto big = sys::count_units(many);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->total, 100'000u);
  EXPECT_EQ(big->failed.size(), 100'000u);
}

TEST(SummaryReaders, DebsFirewallAndAppArmorOnOddText) {
  struct Deb {
    std::string listing;
    uint64_t installed;
  } debs[] = {
      {"ii \nhi \nrc \nun \niU \n", 2},   // held counts, half-installed does not
      {"ii \r\nii \r\n", 2},              // CR line ends
      {std::string("ii\0x\nhi ", 8), 2},  // a NUL inside, no final line feed
      {"i\n\n", 0},
      {"", 0},
  };
  for (const auto& d : debs) EXPECT_EQ(sys::count_installed(d.listing), d.installed) << d.listing;

  struct Fw {
    std::optional<std::string> text;
    std::optional<bool> enabled;
  } fws[] = {
      {std::nullopt, std::nullopt},
      {"ENABLED=no\n", false},
      {"# ENABLED=yes\n  ENABLED=yes  \n", true},
      {"ENABLED=yes # comment\n", false},
      {std::string("\x7f\x45LF\0\x01ENABLED=yes", 16), false},
      {"", false},
  };
  for (const auto& f : fws) EXPECT_EQ(sys::firewall_enabled_in(f.text), f.enabled);
  std::string big(10 * 1024 * 1024, 'x');
  big += "\nENABLED=yes\n";
  EXPECT_EQ(sys::firewall_enabled_in(big), true);

  TempDir root;
  auto flag = root.path / "sys/module/apparmor/parameters/enabled";
  struct Aa {
    const char* text;
    std::optional<bool> on;
  } aas[] = {{"Y\n", true}, {"YY", false}, {"N", false}, {"", std::nullopt}};
  for (const auto& a : aas) {
    write_file(flag, a.text);
    EXPECT_EQ(sys::apparmor_from(core::util::read_trimmed(flag)), a.on) << a.text;
  }
  std::filesystem::remove(flag);
  EXPECT_EQ(sys::apparmor_from(core::util::read_trimmed(flag)), std::nullopt);
}

TEST(SummaryProcesses, CountsDigitNamesOnly) {
  TempDir root;
  for (const char* name : {"1", "42", "self", "1a", "sys"})
    std::filesystem::create_directories(root.path / "proc" / name);
  EXPECT_EQ(sys::count_processes(core::Host{.root = root.path}), 2u);
  EXPECT_EQ(sys::count_processes(core::Host{.root = root.path / "nowhere"}), 0u);
}

json base_data() {
  return {{"services_failed", json::array()},
          {"updates", {{"security", 0}}},
          {"reboot_required", false},
          {"security", {{"firewall_enabled", nullptr}}},
          {"backup", {{"last_success", "2026-01-01T00:00:00+00:00"}}}};
}

TEST(SummaryAttention, SixRulesInTheirOrder) {
  struct Case {
    const char* what;
    json patch;  // merged into the base data
    sys::LowMounts low;
    std::vector<std::string> texts;
  } cases[] = {
      {"nothing wrong", json::object(), {}, {}},
      {"three failed", {{"services_failed", {"a", "b", "c"}}}, {}, {"3 failed services: a, b, c"}},
      {"security 2", {{"updates", {{"security", json::parse("2")}}}}, {}, {"2 security updates pending"}},
      {"security 0", {{"updates", {{"security", 0}}}}, {}, {}},
      {"security -1", {{"updates", {{"security", -1}}}}, {}, {}},
      {"security 1.5", {{"updates", {{"security", 1.5}}}}, {}, {}},
      {"security missing", {{"updates", json::object()}}, {}, {}},
      {"restart", {{"reboot_required", true}}, {}, {"A restart is required to finish installing updates"}},
      {"firewall off", {{"security", {{"firewall_enabled", false}}}}, {}, {"Firewall (UFW) is disabled"}},
      {"firewall on", {{"security", {{"firewall_enabled", true}}}}, {}, {}},
      {"no backup", {{"backup", {{"last_success", nullptr}}}}, {}, {"No successful backup recorded by Zerlap Orvan"}},
      {"backup without member", {{"backup", {{"jobs", 0}}}}, {}, {"No successful backup recorded by Zerlap Orvan"}},
      {"backup not an object", {{"backup", "broken"}}, {}, {"No successful backup recorded by Zerlap Orvan"}},
      {"everything",
       {{"services_failed", {"x"}},
        {"updates", {{"security", 1}}},
        {"reboot_required", true},
        {"security", {{"firewall_enabled", false}}},
        {"backup", nullptr}},
       {{"/home", 7.3}, {"/data", 2.25}},
       {"1 failed service: x", "1 security update pending", "A restart is required to finish installing updates",
        "Firewall (UFW) is disabled", "No successful backup recorded by Zerlap Orvan",
        "Low disk space on /home: 7.3% free", "Low disk space on /data: 2.2% free"}},
  };
  for (const auto& c : cases) {
    json data = base_data();
    for (auto& [k, v] : c.patch.items()) data[k] = v;
    json items = sys::attention_items(data, c.low);
    std::vector<std::string> texts;
    for (const auto& i : items) texts.push_back(i["text"]);
    EXPECT_EQ(texts, c.texts) << c.what;
  }
  json items = sys::attention_items(base_data(), {{"/home", 7.3}});
  EXPECT_EQ(items[0],
            json({{"module", "storage"}, {"severity", "warning"}, {"text", "Low disk space on /home: 7.3% free"}}));
}

sys::SummarySources fixed_sources(const zorq_test::FakeTools& tools, const std::filesystem::path& root) {
  sys::SummarySources s;
  s.host = tools.host(root);
  s.snaps = [] { return core::AppResult<json>(json::array({json::object(), json::object()})); };
  s.updates = [] { return json{{"security", 0}}; };
  s.backup = [] { return json{{"last_success", "2026-01-01T00:00:00+00:00"}}; };
  s.alerts = [] { return json{{"critical", 0}, {"unread", 1}, {"warning", 0}}; };
  s.secure_boot = [] { return json{{"detail", "d"}, {"state", "unknown"}}; };
  s.low_space = [] { return sys::LowMounts{}; };
  return s;
}

TEST(SummaryWhole, FakeToolsAndAFixtureRoot) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("systemctl", R"([
    {"unit":"a","load":"loaded","active":"failed","sub":"failed"},
    {"unit":"b","load":"loaded","active":"failed","sub":"failed"},
    {"unit":"c","load":"loaded","active":"failed","sub":"failed"},
    {"unit":"d","load":"loaded","active":"active","sub":"running"},
    {"unit":"e","load":"loaded","active":"inactive","sub":"dead"}])");
  tools.prints("flatpak", "org.a.A\norg.b.B\norg.c.C\n");
  tools.prints("dpkg-query", "ii \nhi \nrc \n");
  TempDir root;
  write_file(root.path / "etc/ufw/ufw.conf", "ENABLED=no\n");
  write_file(root.path / "sys/module/apparmor/parameters/enabled", "Y\n");
  write_file(root.path / "var/run/reboot-required", "");

  auto env = sys::summary_at(fixed_sources(tools, root.path)).value;
  EXPECT_EQ(env["_availability"], json({{"status", "available"}}));
  const json& d = env["data"];
  EXPECT_EQ(d["services_total"], 5);
  EXPECT_EQ(d["services_running"], 1);
  EXPECT_EQ(d["services_failed"], json({"a", "b", "c"}));
  EXPECT_EQ(d["apps"], json({{"deb", 2}, {"flatpak", 3}, {"snap", 2}}));
  EXPECT_EQ(d["security"]["apparmor"], true);
  EXPECT_EQ(d["security"]["firewall_enabled"], false);
  EXPECT_EQ(d["reboot_required"], true);
  EXPECT_EQ(d["recommendations"][0]["text"], "3 failed services: a, b, c");
  EXPECT_EQ(d["recommendations"].size(), 3u);  // services, restart, firewall
  EXPECT_EQ(d["alerts"]["unread"], 1);
  EXPECT_NE(tools.calls().find("flatpak list --app --columns=application"), std::string::npos);
}

TEST(SummaryWhole, UnreadableServiceListIsPartialNotHealthy) {
  struct Case {
    const char* what;
    const char* body;  // nullptr: no systemctl at all
    const char* reason_start;
  } cases[] = {
      {"missing", nullptr, "Service status unknown: 'systemctl' is not installed"},
      {"non-zero exit", "echo '[]'; exit 1", "Service status unknown: systemctl exited with code 1"},
      {"an object", "echo '{\"unit\":\"a\"}'", "Service status unknown: unexpected output"},
      {"not JSON", "echo 'Failed to connect to bus'", "Service status unknown: "},
  };
  for (const auto& c : cases) {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    if (c.body) tools.add("systemctl", std::string(c.body) + "\n");
    TempDir root;
    auto env = sys::summary_at(fixed_sources(tools, root.path)).value;
    EXPECT_EQ(env["_availability"]["status"], "partial") << c.what;
    EXPECT_TRUE(env["_availability"]["reason"].get<std::string>().starts_with(c.reason_start))
        << c.what << ": " << env["_availability"]["reason"];
    const json& d = env["data"];
    for (const char* k : {"services_total", "services_running", "services_failed"}) EXPECT_TRUE(d[k].is_null()) << k;
    for (const auto& i : d["recommendations"]) EXPECT_NE(i["module"], "services");
    // Nothing else of the reply suffers: no flatpak here, so it is 0 and not run.
    EXPECT_EQ(d["apps"]["flatpak"], 0);
    EXPECT_TRUE(d["security"]["firewall_enabled"].is_null());
    EXPECT_TRUE(d["security"]["apparmor"].is_null());
    EXPECT_EQ(tools.calls().find("flatpak"), std::string::npos);
  }
}

TEST(SummarySlot, SixtySecondsOnTheMonotonicClock) {
  int64_t now = 1'000'000;
  sys::SummaryCache cache([&now] { return now; });
  int computed = 0;
  auto compute = [&computed] {
    ++computed;
    return modules::ok(json{{"n", computed}});
  };
  json first = cache.get("/", compute).value;
  now += 59'900;
  EXPECT_EQ(cache.get("/", compute).value, first);  // collected_at included
  EXPECT_EQ(computed, 1);
  now += 100;  // 60 s after storing
  EXPECT_EQ(cache.get("/", compute).value["data"]["n"], 2);
  // The wall clock is never read: a clock set back an hour does not stretch
  // the slot, only the monotonic reading counts.
  now += 60'000;
  EXPECT_EQ(cache.get("/", compute).value["data"]["n"], 3);
  cache.clear();
  EXPECT_EQ(cache.get("/", compute).value["data"]["n"], 4);
}

// While the update counts are being taken the reply says "checking": it is
// given, not kept, so the ask that follows the counts' event has them.
TEST(SummarySlot, RepliesStillCountingUpdatesAreNotKept) {
  int64_t now = 1'000'000;
  sys::SummaryCache cache([&now] { return now; });
  json checked = nullptr;
  int computed = 0;
  auto compute = [&] {
    ++computed;
    return modules::ok(json{{"updates", {{"apt", checked.is_null() ? json(nullptr) : json(3)}, {"checked", checked}}}});
  };
  EXPECT_TRUE(cache.get("/", compute).value["data"]["updates"]["checked"].is_null());
  checked = "2026-12-18T08:00:00+00:00";
  EXPECT_EQ(cache.get("/", compute).value["data"]["updates"]["apt"], 3);
  EXPECT_EQ(computed, 2);
  // Counted: kept for its minute.
  checked = nullptr;
  EXPECT_EQ(cache.get("/", compute).value["data"]["updates"]["apt"], 3);
  EXPECT_EQ(computed, 2);
}

}  // namespace
