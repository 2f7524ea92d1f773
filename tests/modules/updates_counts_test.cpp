// The Inst-line parser, the side-by-side simulations, the count cache over
// an injected clock and the alert rule that reads the counts.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/verify.hpp"
#include "core/exec.hpp"
#include "core/process.hpp"
#include "fake_tools.hpp"
#include "features/alerts/checks.hpp"
#include "modules/updates/counts.hpp"
#include "modules/updates/sources.hpp"
#include "modules/updates/upgradable.hpp"
#include "support/fixtures.hpp"
#include "support/notifications.hpp"
#include "core/util/text.hpp"

namespace {
using nlohmann::json;
using updates::UpgradablePackage;
namespace fs = std::filesystem;

TEST(UpdatesCounts, InstLines) {
  struct Case {
    const char* line;
    std::optional<UpgradablePackage> want;
  };
  const Case cases[] = {
      {"Inst libssl3t64 [3.0.13-0ubuntu3.1] (3.0.13-0ubuntu3.4 Ubuntu:24.04/noble-updates, "
       "Ubuntu:24.04/noble-security [amd64])",
       UpgradablePackage{"libssl3t64", "3.0.13-0ubuntu3.1", "3.0.13-0ubuntu3.4",
                         "Ubuntu:24.04/noble-updates, Ubuntu:24.04/noble-security", true, false}},
      {"Inst base-files [12.4+deb12u11] (12.4+deb12u15 Debian:12.15/oldstable [amd64])",
       UpgradablePackage{"base-files", "12.4+deb12u11", "12.4+deb12u15", "Debian:12.15/oldstable", false, false}},
      // Only noble-updates: no security flag.
      {"Inst a [1] (2 Ubuntu:24.04/noble-updates [all])",
       UpgradablePackage{"a", "1", "2", "Ubuntu:24.04/noble-updates", false, false}},
      // A package not installed yet: its first " [" opens the architecture.
      {"Inst linux-image-6.8.0-48-generic (6.8.0-48.48 Ubuntu:24.04/noble-security [amd64])",
       UpgradablePackage{"linux-image-6.8.0-48-generic", "amd64", "6.8.0-48.48", "Ubuntu:24.04/noble-security", true,
                         false}},
      {"Inst foo [1.0]", UpgradablePackage{"foo", "1.0", "", "", false, false}},
      {"Inst foo [1.0] (2.0)", UpgradablePackage{"foo", "1.0", "2.0", "", false, false}},
      {"Inst", std::nullopt},
      {"Inst ", std::nullopt},
      {"Inst foo (1.0 x)", std::nullopt},    // no " ["
      {"Inst foo [1.0 (2.0 y)", std::nullopt},  // no "]"
      {"Conf foo (2 a [b])", std::nullopt},
      {"Remv foo [1]", std::nullopt},
      {"inst foo [1] (2 x)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::parse_inst_line(c.line), c.want) << c.line;
}

// Whether the full upgrade's output alone tells what the plain one would do.
TEST(UpdatesCounts, PlainUpgradeSameAsTheFullOne) {
  const std::string summary0 = "2 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n";
  struct Case {
    std::string output;
    bool same;
  };
  const Case cases[] = {
      {"Reading package lists...\nInst a [1] (2 x [all])\nInst b [1] (2 y [amd64]) []\nConf a (2 x [all])\n" + summary0,
       true},
      {"0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n", true},
      // A new package (its first bracket inside the parentheses) or a
      // removal: the plain upgrade keeps the package that needs it back.
      {"Inst a [1] (2 x [all])\nInst linux-image-6.8.0-48-generic (6.8.0-48.48 x-security [amd64])\n" + summary0, false},
      {"Inst a [1] (2 x [all])\nRemv b [1]\n" + summary0, false},
      {"Inst a [1] (2 x [all])\nPurg b [1]\n" + summary0, false},
      {"Inst a [1] (2 x [all])\n1 upgraded, 1 newly installed, 0 to remove and 0 not upgraded.\n", false},
      // Held or phased packages left behind.
      {"Inst a [1] (2 x [all])\n1 upgraded, 0 newly installed, 0 to remove and 3 not upgraded.\n", false},
      // No summary line: too little to go on.
      {"Inst a [1] (2 x [all])\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::plain_upgrade_same(c.output), c.same) << c.output;
}

TEST(UpdatesCounts, SimulationsAndTheirFailures) {
  const std::string dist =
      "Reading package lists...\nInst a [1] (2 x-security [all])\nInst b [1] (2 y [all])\nConf a (2 x-security [all])\n"
      "Inst a [1] (2 x-security [all])\r\n";
  std::vector<std::string> asked;
  auto records = updates::upgradable_packages([&](const std::string& arg) -> std::optional<std::string> {
    asked.push_back(arg);
    if (arg == "dist-upgrade") return dist;
    if (arg == "upgrade") return std::string("Inst a [1] (2 x-security [all])\n");
    return std::nullopt;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"dist-upgrade", "upgrade"}));
  ASSERT_EQ(records.size(), 3u);  // no sorting, no removal of duplicates
  EXPECT_EQ(updates::record_names(records), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_FALSE(records[0].kept_back);
  EXPECT_TRUE(records[1].kept_back);
  EXPECT_TRUE(records[0].security);

  // One simulation when the full upgrade says the plain one would match it,
  // or when nobody asks which are kept back.
  const std::string whole = dist + "2 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n";
  struct OneRun {
    std::string output;
    updates::KeptBack kept;
  };
  for (const auto& c : {OneRun{whole, updates::KeptBack::mark}, OneRun{dist, updates::KeptBack::skip}}) {
    asked.clear();
    auto r = updates::upgradable_packages(
        [&](const std::string& arg) -> std::optional<std::string> {
          asked.push_back(arg);
          return arg == "dist-upgrade" ? std::optional<std::string>(c.output) : std::nullopt;
        },
        c.kept);
    EXPECT_EQ(asked, (std::vector<std::string>{"dist-upgrade"}));
    ASSERT_EQ(r.size(), 3u);
    for (const auto& p : r) EXPECT_FALSE(p.kept_back);
  }

  // The plain upgrade failing (thrown or not run) says nothing of what it
  // would leave: no record is marked kept back.
  for (bool throws : {true, false}) {
    auto r = updates::upgradable_packages([&](const std::string& arg) -> std::optional<std::string> {
      if (arg == "dist-upgrade") return dist;
      if (throws) throw 7;
      return std::nullopt;
    });
    ASSERT_EQ(r.size(), 3u);
    for (const auto& p : r) EXPECT_FALSE(p.kept_back);
  }
  // The full upgrade failing: nothing at all, and nothing more is run.
  asked.clear();
  EXPECT_TRUE(updates::upgradable_packages([&](const std::string& arg) -> std::optional<std::string> {
                asked.push_back(arg);
                throw std::runtime_error("x");
              }).empty());
  EXPECT_EQ(asked, (std::vector<std::string>{"dist-upgrade"}));
}

TEST(UpdatesCounts, LargeAndHostileSimulations) {
  std::string big;
  for (int i = 0; i < 100'000; ++i)
    big += "Inst pkg" + std::to_string(i) + " [1." + std::to_string(i) + "] (2.0 Debian:12/bookworm-security [amd64])\n";
  auto r = updates::upgradable_from(big, big);
  ASSERT_EQ(r.size(), 100'000u);
  EXPECT_EQ(r.back().name, "pkg99999");
  EXPECT_TRUE(r.back().security);

  std::mt19937 rng(34);
  const std::string alphabet = std::string("Inst []()- \r\n\t\xff\xc3\x00xy", 19);
  for (int round = 0; round < 2000; ++round) {
    std::string line = rng() % 2 ? "Inst " : "";
    line += zorq_test::random_text(rng, alphabet, 60);
    auto p = updates::parse_inst_line(line);
    if (p) {
      EXPECT_FALSE(p->name.empty());
      EXPECT_EQ(p->security, p->origin.find("-security") != std::string::npos);
    }
  }
}

TEST(UpdatesCounts, CacheHoldsTenMinutesOnItsClock) {
  int64_t now = 1'000'000;
  int computed = 0;
  updates::CountCache cache([&] { return now; }, [&](const core::Host&) { return json{{"n", ++computed}}; });
  EXPECT_FALSE(cache.filled());
  EXPECT_EQ(cache.get(core::host())["n"], 1);
  now += 599'999;
  EXPECT_EQ(cache.get(core::host())["n"], 1);
  now += 1;  // ten minutes after the end of the computation
  EXPECT_EQ(cache.get(core::host())["n"], 2);
  cache.clear();
  EXPECT_FALSE(cache.filled());
  EXPECT_EQ(cache.get(core::host())["n"], 3);
  EXPECT_TRUE(cache.filled());
  // A clock set back keeps the value (the slot compares differences only).
  now -= 5'000'000;
  EXPECT_EQ(cache.get(core::host())["n"], 3);
  // Another machine's counts are its own: computed for it, not served from the slot.
  core::Host fixture;
  fixture.root = "/nowhere";
  EXPECT_EQ(cache.get(fixture)["n"], 4);
  EXPECT_EQ(cache.get(fixture)["n"], 4);
  EXPECT_EQ(cache.get(core::host())["n"], 5);
}

TEST(UpdatesCounts, TheAptListEmptiesTheProcessSlot) {
  // No tool folder here: APT cannot be asked, and there is no snapd.
  core::exec::ScopedToolFolders none({});
  updates::clear_cached_counts(core::host());
  json counts = updates::cached_counts(core::host());
  EXPECT_TRUE(counts["apt"].is_null()) << counts;
  EXPECT_TRUE(counts["security"].is_null()) << counts;
  EXPECT_TRUE(counts["snap"].is_null()) << counts;
  EXPECT_TRUE(updates::process_count_cache().filled());
  // Without apt-get the list is unknown, not empty.
  auto apt = updates::apt_upgradable(core::host());
  EXPECT_EQ(apt.value["_availability"]["status"], "missing_dependency");
  EXPECT_EQ(apt.value["data"]["packages"], nullptr);
  EXPECT_FALSE(updates::process_count_cache().filled());
}

TEST(UpdatesCounts, TheSummaryNamesWhyACountIsMissing) {
  json counts = {{"apt", 3}, {"security", 1}, {"snap", nullptr}};
  struct Case {
    json reasons;
    json availability;
  } cases[] = {
      {json::array(), {{"status", "available"}}},
      {{"snapd not reachable: connection refused"},
       {{"status", "partial"}, {"reason", "snapd not reachable: connection refused"}}},
      {{"apt-get not found", "snapd not reachable: no such file"},
       {{"status", "partial"}, {"reason", "apt-get not found; snapd not reachable: no such file"}}},
  };
  for (const auto& c : cases) {
    auto env = updates::summary_from({{"counts", counts}, {"reasons", c.reasons}});
    EXPECT_EQ(env.value["_availability"], c.availability) << c.reasons;
    EXPECT_EQ(env.value["data"], counts);
  }
}

// The agent takes its counts from a query run's "updates.summary" reply:
// the slot made from it gives that reply again, and is asked again where the
// run's own slot would not have been kept.
TEST(UpdatesCounts, SlotFromAQueryRunsSummary) {
  const json counts = {{"apt", 3}, {"security", 1}, {"snap", nullptr}};
  for (const json& reasons : {json::array(), json{"snapd not reachable: no such file"},
                              json{"apt-get not found", "snapd not reachable: no such file"}}) {
    const json reply = updates::summary_from({{"counts", counts}, {"reasons", reasons}}).value;
    auto slot = updates::slot_from_summary(reply, true);
    ASSERT_TRUE(slot) << reply;
    EXPECT_EQ(updates::summary_from(*slot).value, reply);
    EXPECT_FALSE(slot->contains("retry")) << reply;
  }
  const json unknown = {{"apt", nullptr}, {"security", nullptr}, {"snap", 0}};
  const json failed = updates::summary_from({{"counts", unknown}, {"reasons", {"apt-get failed"}}}).value;
  EXPECT_EQ(updates::slot_from_summary(failed, true)->value("retry", false), true);
  EXPECT_FALSE(updates::slot_from_summary(failed, false)->contains("retry"));
  for (const json& other : {json(nullptr), json("x"), json{{"error", {{"code", "internal"}}}}, json{{"data", 3}}})
    EXPECT_FALSE(updates::slot_from_summary(other, true)) << other;
}

// apt-get that fails (the dpkg lock held just after an upgrade, a broken
// list) has not said "nothing to upgrade": the list is unknown, the upgrade's
// check says it could not look, and a later good run is not hidden by the
// failure.
TEST(UpdatesApt, AFailedSimulationIsUnknownNotEmpty) {
  const std::string lock = "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)";
  {
    zorq_test::FakeTools tools;
    tools.add("apt-get", "echo 'Reading package lists...'\necho '" + lock + "' >&2\nexit 100\n");
    json apt = updates::apt_upgradable(core::host()).value;
    EXPECT_EQ(apt["_availability"],
              (json{{"status", "unsupported"}, {"reason", "apt-get exited with code 100: " + lock}}));
    EXPECT_EQ(apt["data"]["packages"], nullptr);
    auto v = actions::verify::verify(actions::Action(actions::AptFullUpgrade{}), json{{"upgradable", 3}},
                                     json::object());
    EXPECT_EQ(v.status, "unverifiable");
    EXPECT_EQ(v.detail, "Could not check for remaining upgrades: apt-get exited with code 100: " + lock);
    // The summary's APT counts are unknown, said so, and not kept for later callers.
    updates::clear_cached_counts(core::host());
    json summary = updates::summary(core::host()).value;
    EXPECT_EQ(summary["data"]["apt"], nullptr);
    EXPECT_EQ(summary["data"]["security"], nullptr);
    EXPECT_EQ(summary["_availability"]["status"], "partial");
    EXPECT_TRUE(summary["_availability"]["reason"].get<std::string>().starts_with("apt-get exited with code 100: " + lock))
        << summary["_availability"];
    EXPECT_FALSE(updates::process_count_cache().filled());
  }
  zorq_test::FakeTools tools;
  tools.add("apt-get", "echo 'Reading package lists...'\nexit 0\n");
  json apt = updates::apt_upgradable(core::host()).value;
  EXPECT_EQ(apt["_availability"]["status"], "available");
  EXPECT_EQ(apt["data"]["packages"], json::array());
  auto v = actions::verify::verify(actions::Action(actions::AptFullUpgrade{}), json{{"upgradable", 3}},
                                   json::object());
  EXPECT_EQ(v.status, "verified");
  EXPECT_TRUE(v.detail.starts_with("All packages up to date")) << v.detail;
  updates::clear_cached_counts(core::host());
  EXPECT_EQ(updates::summary(core::host()).value["data"]["apt"], 0);
  updates::clear_cached_counts(core::host());
}

TEST(UpdatesCounts, AlertRuleOverTheCounts) {
  using alerts::Alert;
  const Alert security{"security", "warning", "Security updates available", "3 security updates pending", "updates"};
  struct Case {
    json counts;
    std::vector<Alert> want;
  };
  const Case cases[] = {
      {{{"security", 3}, {"apt", 10}, {"snap", 0}}, {security}},
      {{{"security", 0}, {"apt", 10}, {"snap", 2}},
       {{"updates", "info", "Updates available", "10 APT, 2 snap", "updates"}}},
      {{{"security", 0}, {"apt", 0}, {"snap", 1}},
       {{"updates", "info", "Updates available", "0 APT, 1 snap", "updates"}}},
      {{{"security", 0}, {"apt", 0}, {"snap", 0}}, {}},
      // Values that are not non-negative integers count 0.
      {{{"security", -3}, {"apt", "5"}, {"snap", 1.5}}, {}},
      // An unknown count is left out, never printed as "null".
      {{{"security", 2.0}, {"apt", 4}}, {{"updates", "info", "Updates available", "4 APT", "updates"}}},
      {{{"apt", nullptr}, {"snap", 3}}, {{"updates", "info", "Updates available", "APT unknown, 3 snap", "updates"}}},
      {json(nullptr), {}},
      {json::array({1, 2}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(alerts::update_alerts(c.counts), c.want) << c.counts.dump();
  // The automation log's sentence is the same one.
  EXPECT_EQ(updates::counts_text({{"apt", 126}, {"security", 92}, {"snap", nullptr}}), "126 APT (92 security)");
}

}  // namespace

// The counts are worked out once per package state and kept in the data
// folder for every process: another caller finds them without asking APT,
// and an apt-get of its own (another package state) does not.
TEST(UpdatesCounts, KeptInTheDataFolderPerPackageState) {
  zorq_test::TempDir data;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  tools.prints("apt-get",
               "Inst a [1] (2 Ubuntu:24.04/noble-security [all])\n"
               "1 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n");
  const core::Host host = tools.host();
  EXPECT_FALSE(updates::kept_counts(host));
  json slot = updates::shared_counts(host);
  EXPECT_EQ(slot["counts"]["apt"], 1) << slot;
  EXPECT_EQ(slot["counts"]["security"], 1) << slot;
  auto kept = updates::kept_counts(host);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, slot);
  const size_t runs = tools.calls().size();
  EXPECT_EQ(updates::shared_counts(host), slot);
  EXPECT_EQ(tools.calls().size(), runs);

  zorq_test::FakeTools other(zorq_test::FakeTools::Reach::Host);
  other.prints("apt-get", "0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n");
  EXPECT_FALSE(updates::kept_counts(other.host()));

  // A failed simulation is not kept: the next caller asks again.
  zorq_test::FakeTools failing(zorq_test::FakeTools::Reach::Host);
  failing.prints("apt-get", "", 100);
  EXPECT_TRUE(updates::shared_counts(failing.host()).contains("retry"));
  EXPECT_FALSE(updates::kept_counts(failing.host()));
}

// Two machines at one root (one fixture tree, each with its own tools) are
// two machines: what one's counts left is never the other's answer, in
// whichever order they are asked.
TEST(UpdatesCounts, EachMachineKeepsItsOwnCounts) {
  zorq_test::TempDir data, root;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::FakeTools one(zorq_test::FakeTools::Reach::Host), none(zorq_test::FakeTools::Reach::Host);
  one.prints("apt-get",
             "Inst a [1] (2 Ubuntu:24.04/noble-security [all])\n"
             "1 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n");
  none.prints("apt-get", "0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n");
  const core::Host a = one.host(root.path), b = none.host(root.path);
  EXPECT_EQ(updates::cached_counts(a)["apt"], 1);
  EXPECT_EQ(updates::cached_counts(b)["apt"], 0);
  EXPECT_EQ(updates::summary(a).value["data"]["apt"], 1);
  EXPECT_TRUE(updates::count_cache(a).filled());
  updates::clear_cached_counts(b);
  EXPECT_TRUE(updates::count_cache(a).filled()) << "clearing one machine's counts leaves the other's";
  // A copy of a machine is that machine: it is served from the same slot.
  const size_t runs = one.calls().size();
  const core::Host copy = a;
  EXPECT_EQ(updates::cached_counts(copy)["apt"], 1);
  EXPECT_EQ(one.calls().size(), runs);
}

// The window never waits on APT: until the counts are kept it is told they
// are being checked, while one run at idle priority (however often it asks)
// takes them; the window hears when it ends and the next ask has them.
TEST(UpdatesCounts, TheWindowIsNotKeptWaitingForApt) {
  zorq_test::TempDir data;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  const auto gate = tools.dir.path / "gate";
  zorq_test::write_file(tools.dir.path / "apt-get.out",
             "Inst a [1] (2 Ubuntu:24.04/noble-security [all])\n"
             "1 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n");
  // Field 41 of the stat line is the scheduling policy: 5 is SCHED_IDLE.
  tools.add("apt-get", "cut -d' ' -f41 /proc/$$/stat >> '" + (tools.dir.path / "policy.log").string() +
                           "'\nwhile [ ! -e '" + gate.string() + "' ]; do sleep 0.02; done\ncat '" +
                           (tools.dir.path / "apt-get.out").string() + "'\n");
  // A clock of the test's: the counts are kept per ten minutes of it.
  auto now = std::make_shared<std::atomic<int64_t>>(1'800'000'000'000);
  core::Host host = tools.host();
  host.wall_ms = [now] { return now->load(); };
  notif_test::reset_bridges();
  auto times_heard = [] {
    size_t n = 0;
    for (const auto& [event, payload] : notif_test::seen().events) n += event == updates::kCountedEvent ? 1 : 0;
    return n;
  };
  auto heard = [&] { return times_heard() > 0; };
  for (int i = 0; i < 3; ++i) {
    json slot = updates::counts_without_waiting(host);
    EXPECT_TRUE(slot["counts"]["apt"].is_null()) << slot;
    EXPECT_EQ(slot["reasons"], json::array({updates::kCheckingText})) << slot;
    EXPECT_TRUE(slot.contains("retry")) << slot;
  }
  EXPECT_FALSE(heard());
  zorq_test::write_file(gate, "");
  ASSERT_TRUE(zorq_test::eventually(heard, std::chrono::seconds(30)));
  json slot = updates::counts_without_waiting(host);
  EXPECT_EQ(slot["counts"]["apt"], 1) << slot;
  EXPECT_EQ(slot["counts"]["security"], 1) << slot;
  EXPECT_EQ(updates::counts_without_waiting(host), slot);
  const std::string calls = tools.calls();
  size_t full = 0;
  for (size_t at = calls.find("dist-upgrade"); at != std::string::npos; at = calls.find("dist-upgrade", at + 1)) ++full;
  EXPECT_EQ(full, 1u) << calls;
  const std::string policy = zorq_test::read_file(tools.dir.path / "policy.log");
  EXPECT_FALSE(policy.empty());
  for (std::string_view line : core::util::split_lines(policy)) EXPECT_EQ(line, "5") << policy;

  // Ten minutes on they are taken again, the last ones shown meanwhile
  // (marked to be asked again) rather than "checking".
  *now += updates::kCountsMaxAgeMs;
  json meanwhile = updates::counts_without_waiting(host);
  EXPECT_EQ(meanwhile["counts"], slot["counts"]) << meanwhile;
  EXPECT_TRUE(meanwhile.contains("retry")) << meanwhile;
  ASSERT_TRUE(zorq_test::eventually([&] { return times_heard() == 2; }, std::chrono::seconds(30)));
  json again = updates::counts_without_waiting(host);
  EXPECT_EQ(again["counts"]["apt"], 1) << again;
  EXPECT_NE(again["counts"]["checked"], slot["counts"]["checked"]) << again;
}

// The window's run of the counts, at idle priority, can wait minutes for the
// processor on a busy machine after the agent has kept the same counts: a
// watch of its own hears of them as soon as they are written.
TEST(UpdatesCounts, KeptCountsAreHeardAsSoonAsWritten) {
  zorq_test::TempDir data;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  tools.prints("apt-get", "Inst a [1] (2 Ubuntu:24.04/noble-security [all])\n"
                          "1 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n");
  auto now = std::make_shared<std::atomic<int64_t>>(1'900'000'000'000);
  core::Host host = tools.host();
  host.wall_ms = [now] { return now->load(); };

  // Nothing kept: the watch waits until it is stopped.
  std::atomic<bool> stop = false;
  auto idle = std::async(std::launch::async, [&] { return updates::wait_for_kept_counts(host, stop); });
  EXPECT_EQ(idle.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  stop = true;
  EXPECT_FALSE(idle.get());

  // Kept by another taker while it waits: heard, without stopping it.
  stop = false;
  std::atomic<bool> watching = false;
  auto heard = std::async(std::launch::async, [&] {
    watching = true;
    return updates::wait_for_kept_counts(host, stop);
  });
  ASSERT_TRUE(zorq_test::eventually([&] { return watching.load(); }));
  EXPECT_EQ(updates::shared_counts(host)["counts"]["apt"], 1);
  ASSERT_EQ(heard.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(heard.get());
  // Counts of another package state are not these.
  *now += updates::kCountsMaxAgeMs;
  stop = false;
  auto stale = std::async(std::launch::async, [&] { return updates::wait_for_kept_counts(host, stop); });
  EXPECT_EQ(stale.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  stop = true;
  EXPECT_FALSE(stale.get());
}

// At shutdown the window waits for its background count, and the stop ends
// the count's apt-get rather than leaving it running past the window. The
// stop is for good, so it happens in a child process.
TEST(UpdatesCounts, TheWindowsBackgroundCountEndsWithTheShutdown) {
  zorq_test::TempDir data;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  const auto pid_file = tools.dir.path / "apt-get.pid";
  tools.add("apt-get", "echo $$ > '" + pid_file.string() + ".tmp'\nmv '" + pid_file.string() + ".tmp' '" +
                           pid_file.string() + "'\nwhile :; do sleep 0.05; done\n");
  const core::Host host = tools.host();
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string seen;
    (void)updates::counts_without_waiting(host);
    if (!zorq_test::eventually([&] { return fs::exists(pid_file); }, std::chrono::seconds(20))) {
      seen = "apt-get never started";
    } else {
      core::process::set_stop_requested();
      updates::wait_for_counting();
      const std::string pid = core::util::trim(zorq_test::read_file(pid_file));
      seen = fs::exists("/proc/" + pid + "/cmdline") &&
                     zorq_test::read_file("/proc/" + pid + "/stat").find(") Z ") == std::string::npos
                 ? "apt-get left running"
                 : "ended";
    }
    (void)!::write(report[1], seen.data(), seen.size());
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  const bool ended =
      zorq_test::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(40));
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::string seen;
  char buf[256];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  // Whatever a failed run left behind.
  if (seen == "apt-get left running") ::kill(std::stoi(zorq_test::read_file(pid_file)), SIGKILL);
  EXPECT_TRUE(ended) << "the wait for the count did not end with the stop";
  EXPECT_EQ(seen, "ended");
}
