// The alert checks: the per-sample rules on an injected clock and a fixture
// /sys, the periodic table, and the recorder gate.
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/recorder.hpp"
#include "modules/notifications/centre.hpp"
#include "features/alerts/checks.hpp"
#include "features/alerts/rules.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"
#include "support/notifications.hpp"

using core::json;
using alerts::Alert;
using alerts::CheckState;
using notifications::Note;
namespace fs = std::filesystem;

namespace {

// Used as Host::root, so the checks look at fixture files in place of the machine's own.
fs::path sys_root() { return zorq_test::fixture("notifications"); }

core::store::Rules defaults() { return core::store::Rules::defaults(); }

// Keeps order and duplicates, so comparing two lists also compares how many alerts there are.
std::vector<std::string> titles(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.title);
  return out;
}

// rx is json and not a number so that a test can pass a fraction, a negative or a string. The
// default of 1000 stands for an interface that has received something.
json iface(const std::string& name, json rx = 1000) { return json{{"name", name}, {"rx_total", rx}}; }

// The tests on this fixture use its checks_, now_, data_, cfg_, host(), inbox() and rules_with().
// Those on the plain CheckRules suite call the rules directly, with a CheckState and a clock of
// their own.
class Checks : public notif_test::NotifTest {};

// Each reading is past its default limit (CPU 90, memory 90%, temperature 88, battery 5% for
// critical), so if nothing is raised it is not for want of a reason.
const json kAlarming = {{"cpu", 100},
                        {"mem_used", 99},
                        {"mem_total", 100},
                        {"cpu_temp", 105},
                        {"battery", {{"percent", 2}, {"status", "Discharging"}}}};

}  // namespace

TEST_F(Checks, OnlyTheRecorderRaises) {
  // The role is never given back within a process; ctest runs each test in
  // a process of its own.
  if (app::is_recorder()) GTEST_SKIP() << "an earlier test of this process took the recorder role";
  // Without a sustain time the second busy sample would already raise the CPU alert, so three
  // samples are enough to show that none comes.
  rules_with({{"cpu_sustain_secs", 0}});
  for (int i = 0; i < 3; ++i) {
    alerts::check_sample(checks_, kAlarming, host(sys_root() / "restart"));
    now_ += 2000;
  }
  // The three checks cover background work, the stored inbox and the events sent to the window.
  EXPECT_EQ(notifications::work_in_flight(), 0u);  // no periodic pass either
  EXPECT_FALSE(fs::exists(data_ / "notifications.json"));
  EXPECT_TRUE(notif_test::seen().events.empty());
}

TEST(CheckRules, CpuMustStayBusyForTheSustainTime) {
  struct Step {
    // In seconds from the start of the sequence. The loop adds a base of 1'000'000 ms, so step 118
    // is examined at 1'118'000.
    int64_t at_s;
    double cpu;
    bool raised;
  };
  // The limit is inclusive: a stretch begun at 0 raises at 120, not at 118. After the quiet sample
  // at 124 the new stretch begins at 126, so 244 (118 s) is too early and 246 (120 s) raises
  // again.
  const std::vector<Step> steps = {
      {0, 95, false},   {2, 95, false},   {118, 95, false},
      {120, 95, true},  {122, 99, false},  // still held: raised once, not at every sample
      {124, 80, false},                    // a quiet sample restarts the stretch
      {126, 95, false}, {244, 95, false}, {246, 95, true},
  };
  // One state serves all the steps, since it carries the start of the busy stretch and what has
  // already been raised.
  CheckState st;
  auto rules = defaults();
  for (const auto& s : steps) {
    auto found = alerts::examine_sample(st, json{{"cpu", s.cpu}}, rules, 1'000'000 + s.at_s * 1000,
                                        core::Host{.root = sys_root()});
    EXPECT_EQ(!found.empty(), s.raised) << "at " << s.at_s << " s";
    if (!found.empty()) {
      // The extra parentheses keep the commas inside the braces from splitting the macro's
      // arguments. Comparing the whole Alert fixes the wording too, with the CPU figure shown as a
      // whole number.
      EXPECT_EQ(found[0], (Alert{"cpu", "warning", "High CPU usage",
                                 "CPU above 90% for 120 s (now " + std::to_string(static_cast<int>(s.cpu)) + "%)",
                                 "performance"}));
    }
  }
  // Even without a sustain time, one busy sample is not enough; a clock at 0
  // is a time like any other.
  CheckState zero;
  // A reading of exactly 90 counts as busy. The first call opens the stretch and the second, at
  // the same time 0, raises; so the state must not take a start time of 0 to mean that no stretch
  // is open.
  rules.cpu_sustain_secs = 0;
  EXPECT_TRUE(alerts::examine_sample(zero, json{{"cpu", 90}}, rules, 0, core::Host{.root = sys_root()}).empty());
  EXPECT_EQ(alerts::examine_sample(zero, json{{"cpu", 90}}, rules, 0, core::Host{.root = sys_root()}).size(), 1u);
  // A sustain time too large to count in milliseconds never ends.
  CheckState huge;
  // UINT64_MAX seconds do not fit in 64 bits once multiplied by 1000, so the conversion has to
  // allow for overflow. The first call only opens the stretch; the second comes as late as the
  // clock can go.
  rules.cpu_sustain_secs = UINT64_MAX;
  alerts::examine_sample(huge, json{{"cpu", 95}}, rules, 0, core::Host{.root = sys_root()});
  EXPECT_TRUE(
      alerts::examine_sample(huge, json{{"cpu", 95}}, rules, INT64_MAX, core::Host{.root = sys_root()}).empty());
}

// A condition that goes on holding is raised when it begins, when its
// severity changes and once per repeat window, never at every sample; one
// that clears and returns is raised afresh.
TEST(CheckRules, HeldConditionsAreRaisedOncePerWindow) {
  struct Span {
    // The exclusive end matters: in the span from 0 to 7200 the last sample is at 7198, so the
    // memory alert that would be due again at 7200 is not expected.
    int64_t from_s, to_s;  // sampled every 2 s, from inclusive, to exclusive
    json sample;
  };
  // CPU and memory are both over their limits here, mem_only leaves just the memory one and quiet
  // neither.
  const json busy = {{"cpu", 97}, {"mem_used", 95}, {"mem_total", 100}};
  const json mem_only = {{"cpu", 10}, {"mem_used", 95}, {"mem_total", 100}};
  const json quiet = {{"cpu", 10}, {"mem_used", 10}, {"mem_total", 100}};
  auto battery = [](int pct) { return json{{"battery", {{"percent", pct}, {"status", "Discharging"}}}}; };
  struct Case {
    std::string name;
    uint64_t cooldown_minutes;
    std::vector<Span> spans;
    // In the first case memory is raised at once and again after 3600 s. CPU first has to last its
    // 120 s, and its window runs from there: 120 + 3600 = 3720. In the battery case 12% is a
    // warning and 5% critical, a change that breaks the window; 4% is still critical and stays
    // silent.
    std::vector<std::pair<int64_t, std::string>> raised;  // second, title
  } cases[] = {
      {"two hours busy, one-hour window",
       60,
       {{0, 7200, busy}},
       {{0, "High memory usage"}, {120, "High CPU usage"}, {3600, "High memory usage"}, {3720, "High CPU usage"}}},
      {"memory clears for one sample and returns",
       60,
       {{0, 10, mem_only}, {10, 12, quiet}, {12, 20, mem_only}},
       {{0, "High memory usage"}, {12, "High memory usage"}}},
      {"a window of 0 minutes acts as one",
       0,
       {{0, 130, mem_only}},
       {{0, "High memory usage"}, {60, "High memory usage"}, {120, "High memory usage"}}},
      {"battery turning critical is raised at once",
       60,
       {{0, 10, battery(12)}, {10, 20, battery(5)}, {20, 30, battery(4)}},
       {{0, "Low battery"}, {10, "Low battery"}}},
  };
  for (const auto& c : cases) {
    auto rules = defaults();
    rules.cooldown_minutes = c.cooldown_minutes;
    // Made once per case and kept across its spans, so that a condition can be held, cleared or
    // made worse from one span to the next.
    CheckState st;
    std::vector<std::pair<int64_t, std::string>> got;
    // Samples are 2 s apart on a base of 5'000'000 ms. Each alert is noted with the second it came
    // at, so one raised too often, too late or not at all shows up in the comparison.
    for (const auto& span : c.spans)
      for (int64_t t = span.from_s; t < span.to_s; t += 2)
        for (const auto& a :
             alerts::examine_sample(st, span.sample, rules, 5'000'000 + t * 1000, core::Host{.root = sys_root()}))
          got.emplace_back(t, a.title);
    EXPECT_EQ(got, c.raised) << c.name;
  }
}

TEST(CheckRules, OneSampleRules) {
  // The rows sit on the limits: memory 90% raises and 89.9% does not, temperature 88 and 87.9
  // likewise, battery 15% and 16%, with 5% critical. mem_used without a total is read as a
  // fraction (0.95 gives 95%), while a total of 0 raises nothing. The battery status must be
  // "Discharging" in just that case, and readings of the wrong type are passed over.
  struct Case {
    json sample;
    std::vector<Alert> alerts;
  } cases[] = {
      {{{"mem_used", 95}, {"mem_total", 100}, {"psi_mem", 12.5}},
       {{"memory", "warning", "High memory usage", "RAM 95% used; memory pressure 12.5%", "performance"}}},
      {{{"mem_used", 9.5e9}, {"mem_total", 1e10}, {"psi_mem", 3}},
       {{"memory", "warning", "High memory usage", "RAM 95% used; memory pressure 3%", "performance"}}},
      {{{"mem_used", 90}, {"mem_total", 100}},
       {{"memory", "warning", "High memory usage", "RAM 90% used", "performance"}}},
      {{{"mem_used", 0.95}}, {{"memory", "warning", "High memory usage", "RAM 95% used", "performance"}}},
      {{{"mem_used", 89.9}, {"mem_total", 100}}, {}},
      {{{"mem_used", 5}, {"mem_total", 0}}, {}},
      {{{"mem_used", 0}, {"mem_total", 0}}, {}},
      {{{"cpu_temp", 88}}, {{"temperature", "critical", "High CPU temperature", "88°C (threshold 88°C)", "hardware"}}},
      {{{"cpu_temp", 87.9}}, {}},
      {{{"cpu_temp", "hot"}}, {}},
      {{{"battery", {{"percent", 15}, {"status", "Discharging"}}}},
       {{"battery", "warning", "Low battery", "15% remaining", "power"}}},
      {{{"battery", {{"percent", 5}, {"status", "Discharging"}}}},
       {{"battery", "critical", "Low battery", "5% remaining", "power"}}},
      {{{"battery", {{"percent", 10}, {"status", "Charging"}}}}, {}},
      {{{"battery", {{"percent", 10}, {"status", "discharging"}}}}, {}},
      {{{"battery", {{"percent", "10"}, {"status", "Discharging"}}}}, {}},
      {{{"battery", {{"percent", 16}, {"status", "Discharging"}}}}, {}},
      {{{"cpu", "busy"}, {"mem_used", "a lot"}}, {}},
      {json::array({1, 2}), {}},
      {json(), {}},
  };
  for (const auto& c : cases) {
    // A new state for each row, or the repeat window opened by one memory row would silence the
    // next.
    CheckState st;
    // A loss is raised only on going from online to offline, so starting as offline keeps a
    // network alert out of these results.
    st.network_was_up = false;
    // The whole list is compared, so an extra alert fails the row as a missing one does. An array
    // or a null in place of the sample object must give an empty list.
    EXPECT_EQ(alerts::examine_sample(st, c.sample, defaults(), 0, core::Host{.root = sys_root()}), c.alerts)
        << c.sample.dump();
  }
}

TEST(CheckRules, NetworkLossIsRaisedOncePerOutage) {
  struct Step {
    // A null means that the sample has no "ifaces" key at all, which is not the same as an empty
    // list.
    json ifaces;
    bool raised;
  };
  // These have received bytes as well, but loopback, container and bridge interfaces do not count
  // as being online.
  const json none_active = json::array({iface("lo"), iface("docker0"), iface("veth1"), iface("br-1a2b")});
  // The steps build on each other. Offline at the start is no loss; after eth0 has been seen the
  // same list raises once, and staying offline adds nothing. The long list holds only entries that
  // do not count, among them odd rx_total values, a bare string and an entry with no name, so it
  // raises like an empty one.
  const std::vector<Step> steps = {
      {none_active, false},  // never online yet
      {json::array({iface("eth0")}), false},
      {none_active, true},
      {none_active, false},
      {json::array({iface("enp3s0")}), false},  // operstate read trimmed
      {json::array({iface("eth0", 0)}), true},  // up, but nothing received
      {json::array({iface("eth0")}), false},
      {json::array({iface("wlan0"), iface("wwan0"), iface("eth0", 5.0), iface("eth0", -1), iface("eth0", "9"),
                    iface("../../../etc"), json("eth0"), json{{"rx_total", 9}}}),
       true},
      {nullptr, false},  // no list: counts as online
      {json::array(), true},
  };
  // Shared by all the steps, as it remembers whether the network was up at the sample before.
  CheckState st;
  int i = 0;
  for (const auto& s : steps) {
    // Leaves the key out for a null step; passing the null on would test a key with a null value
    // instead.
    json sample = s.ifaces.is_null() ? json::object() : json{{"ifaces", s.ifaces}};
    auto found = alerts::examine_sample(st, sample, defaults(), 0, core::Host{.root = sys_root()});
    EXPECT_EQ(titles(found), s.raised ? std::vector<std::string>{"Network disconnected"} : std::vector<std::string>{})
        << "step " << i++ << ": " << sample.dump();
  }
  // The last step went offline with an empty list. A list of uncounted interfaces is still the
  // same outage, so it is not raised again.
  ASSERT_EQ(
      alerts::examine_sample(st, json{{"ifaces", none_active}}, defaults(), 0, core::Host{.root = sys_root()}).size(),
      0u);
}

TEST(CheckRules, PeriodicRulesAndTheirTable) {
  // Percent free for each mount point. 2.5 is critical while 3 is still a warning, and the text
  // always has one decimal, so 7 is shown as "7.0% free". The last path has a space in it, which
  // must reach the title unchanged.
  std::vector<std::pair<std::string, double>> mounts = {{"/", 2.5}, {"/home", 7}, {"/media/ann/My Disk", 3}};
  EXPECT_EQ(alerts::low_disk_alerts(mounts),
            (std::vector<Alert>{{"storage", "critical", "Low disk space on /", "2.5% free", "storage"},
                                {"storage", "warning", "Low disk space on /home", "7.0% free", "storage"},
                                {"storage", "warning", "Low disk space on /media/ann/My Disk", "3.0% free", "storage"}}));
  EXPECT_TRUE(alerts::low_disk_alerts({}).empty());
  EXPECT_EQ(alerts::restart_alerts(true),
            (std::vector<Alert>{{"updates", "info", "Restart required",
                                 "A restart is needed to finish installing updates", "updates"}}));
  EXPECT_TRUE(alerts::restart_alerts(false).empty());
  // An entry whose unit is not a string, or that is no object at all, still gives an alert, with
  // an empty name: three entries, three alerts.
  EXPECT_EQ(alerts::failed_service_alerts(
                json{{"data", json::array({{{"unit", "a.service"}}, {{"unit", 5}}, json("x")})}}),
            (std::vector<Alert>{
                {"services", "warning", "Service failed: a.service", "Open Services to inspect logs", "services"},
                {"services", "warning", "Service failed: ", "Open Services to inspect logs", "services"},
                {"services", "warning", "Service failed: ", "Open Services to inspect logs", "services"}}));
  // A null in place of the list gives no alerts and must not throw.
  EXPECT_TRUE(alerts::failed_service_alerts(json{{"data", nullptr}}).empty());

  // Gathers the names in table order and checks that each row has a function to call, since a pass
  // runs the rows through that pointer.
  std::vector<std::string> names;
  for (const auto& c : alerts::periodic_checks()) {
    names.emplace_back(c.name);
    EXPECT_NE(c.run, nullptr);
  }

  // Both the names and their order are fixed here, so adding, renaming or moving a row means
  // changing this list. The battery test below also finds its row by name.
  EXPECT_EQ(names, (std::vector<std::string>{"change watch", "low disk space", "failed services", "updates",
                                              "restart required", "battery health", "overdue backups", "storage errors",
                                              "daily data usage",
                                              "device changes"}));
}

TEST(CheckRules, BatteryHealthFromTheFirstBattery) {
  // Points into the table itself, so the rows must outlive the loop that finds this one.
  const alerts::PeriodicCheck* row = nullptr;
  for (const auto& c : alerts::periodic_checks())
    if (c.name == "battery health") row = &c;
  // An ASSERT, because row is dereferenced below; it fails if the row has been renamed.
  ASSERT_NE(row, nullptr);
  alerts::PassState pass;
  // The fixture laptop's battery holds 90% of its design capacity.
  const auto laptop = zorq_test::fixture("power/laptop");
  auto rules = defaults();
  // The fixture's 90% is below a limit of 95 and raises. With the limit at 90 further down it does
  // not: health has to be strictly under the limit.
  rules.battery_health_pct = 95;
  EXPECT_EQ(row->run(rules, core::Host{.root = laptop}, pass),
            (std::vector<Alert>{
                {"battery", "warning", "Battery health degraded", "Battery holds 90% of design capacity", "power"}}));
  rules.battery_health_pct = 90;
  EXPECT_TRUE(row->run(rules, core::Host{.root = laptop}, pass).empty());
  EXPECT_TRUE(row->run(defaults(), core::Host{.root = sys_root()}, pass).empty());  // no battery

  // Builds a reply with two batteries. The second is at 10%, under the limit used below, so if it
  // were looked at, the calls that expect nothing would raise.
  auto first = [](json health) {
    return json{{"data", {{"batteries", json::array({{{"health_pct", health}}, {{"health_pct", 10.0}}})}}}};
  };
  // 69.5 is compared as it is and so falls below 70, but the text rounds it, which is why the
  // alert says 70% with a limit of 70.
  EXPECT_EQ(alerts::battery_health_alerts(first(69.5), 70),
            (std::vector<Alert>{{"battery", "warning", "Battery health degraded",
                                 "Battery holds 70% of design capacity", "power"}}));
  EXPECT_TRUE(alerts::battery_health_alerts(first(70.0), 70).empty());
  EXPECT_TRUE(alerts::battery_health_alerts(first(nullptr), 70).empty());  // only the first counts
  EXPECT_TRUE(alerts::battery_health_alerts(first("50"), 70).empty());
  // An empty list, an object where the list should be and a null reply all count as no battery.
  EXPECT_TRUE(alerts::battery_health_alerts(json::parse(R"({"data":{"batteries":[]}})"), 70).empty());
  EXPECT_TRUE(alerts::battery_health_alerts(json::parse(R"({"data":{"batteries":{}}})"), 70).empty());
  EXPECT_TRUE(alerts::battery_health_alerts(json(), 70).empty());
}

TEST(CheckRules, StorageErrorsFromTheErrorsReply) {
  // A fixed clock in milliseconds; the message times below are set relative to it.
  const int64_t now = 1'700'000'000'000;
  const Alert raised{"disk_health", "critical", "Storage errors detected",
                     "The kernel reported disk I/O errors in the last 10 minutes. Back up your data.", "storage"};
  // Puts the messages where the rule looks for them, under data and kernel_messages.
  auto reply = [](json messages) { return json{{"data", {{"kernel_messages", std::move(messages)}}}}; };
  struct Case {
    json messages;
    bool raises;
  };
  // The window is 10 minutes, or 600'000 ms: a message 9 minutes old raises, one exactly 600'000
  // ms old is already out. In the mixed row the malformed entries must not hide the last one, a
  // minute old. UINT64_MAX does not fit a signed time and must not pass for a recent one.
  for (const auto& c : std::vector<Case>{
           {json::array({{{"ts", now - 9 * 60'000}}, {{"ts", now - 1}}}), true},  // one note for many
           {json::array({{{"ts", now - 11 * 60'000}}}), false},
           {json::array({{{"ts", "recent"}}, {{"ts", nullptr}}, {{"ts", 1.0 * now}}, 5, {{"ts", now - 60'000}}}), true},
           {json::array({{{"ts", now - 600'000}}}), false},
           {json::array({{{"ts", UINT64_MAX}}}), false},
           {json::array(), false},
           {json("x"), false},
       }) {
    // Prints the messages of the row with any failure inside this block.
    SCOPED_TRACE(c.messages.dump());
    auto got = alerts::storage_error_alerts(reply(c.messages), now);
    EXPECT_EQ(got, c.raises ? std::vector<Alert>{raised} : std::vector<Alert>{});
  }
  EXPECT_TRUE(alerts::storage_error_alerts(json(nullptr), now).empty());
}

TEST_F(Checks, RecorderRaisesAndStartsAPassEvery150Samples) {
  // check_sample raises nothing without the recorder role. It may already have been taken by an
  // earlier test in this process, so holding it is as good as taking it.
  ASSERT_TRUE(app::is_recorder() || app::try_become_recorder());
  rules_with({{"desktop", false}, {"disk_free_pct", 1}});
  // Gives the count of the first matching note, or 0 if there is none, so a missing note and a
  // wrong count both fail the same comparison.
  auto restart_count = [&] {
    for (const auto& n : inbox())
      if (n.title == "Restart required") return n.count;
    return 0u;
  };
  // The very first sample starts a periodic pass, and the "restart" fixture makes that pass report
  // a restart. The 101 degrees raise a per-sample alert in the same call.
  alerts::check_sample(checks_, json{{"cpu_temp", 101}}, host(sys_root() / "restart"));
  // Notes are delivered in the background, so the inbox is read only after this wait. The same
  // goes for each wait below.
  notifications::wait_for_deliveries();
  EXPECT_EQ(restart_count(), 1u);
  bool hot = false;
  for (const auto& n : inbox()) hot = hot || (n.title == "High CPU temperature" && n.severity == "critical");
  EXPECT_TRUE(hot);

  // Samples 2 to 150 must not start another pass, so the count stays at 1. They are empty so that
  // no per-sample rule fires.
  for (int i = 2; i <= 150; ++i) alerts::check_sample(checks_, json::object(), host(sys_root() / "restart"));
  notifications::wait_for_deliveries();
  EXPECT_EQ(restart_count(), 1u);
  alerts::check_sample(checks_, json::object(), host(sys_root() / "restart"));  // the 151st
  notifications::wait_for_deliveries();
  EXPECT_EQ(restart_count(), 2u);  // folded into the open note
}

// A busy machine: the window hears of the held condition once, and the inbox
// is not rewritten at every sample.
TEST_F(Checks, AHeldConditionIsNotRenotifiedEverySample) {
  ASSERT_TRUE(app::is_recorder() || app::try_become_recorder());
  rules_with({{"desktop", false}});
  // Lets work begun earlier finish before the recorded events are cleared; in the other order a
  // late event could be counted as one of this test's.
  notifications::wait_for_deliveries();
  notif_test::reset_bridges();
  // Under five minutes of samples: one periodic pass only.
  fs::file_time_type written{};
  int rewrites = 0;
  // 149 samples at 2 s each cover 298 s, short of the 151st sample that would start a second pass.
  // With the default sustain time of 120 s the CPU alert is due at i = 60 and is then held for the
  // remaining 88 samples.
  for (int i = 0; i < 149; ++i) {
    alerts::check_sample(checks_, json{{"cpu", 99}}, host(sys_root()));
    // Waiting at each sample puts any write before the file time is read, so a rewrite is seen at
    // the sample that caused it.
    notifications::wait_for_deliveries();
    if (fs::exists(data_ / "notifications.json")) {
      auto t = fs::last_write_time(data_ / "notifications.json");
      if (t != written) ++rewrites;
      written = t;
    }
    now_ += 2000;
  }
  int cpu_alerts = 0, changed = 0;
  for (const auto& [name, payload] : notif_test::seen().events) {
    // The payload is searched as text, so only events that carry this title count, not those of
    // other notes from the periodic pass.
    if (name == "alert" && payload.find("High CPU usage") != std::string::npos) ++cpu_alerts;
    if (name == "alerts_changed") ++changed;
  }
  EXPECT_EQ(cpu_alerts, 1);
  // Holding the condition must not cause a change event either, as it would if repeats were folded
  // into the open note.
  EXPECT_EQ(changed, 0);
  for (const auto& n : inbox()) {
    if (n.title == "High CPU usage") {
      // A count of 1 means that no repeat was folded into the note. That the alert came at all is
      // shown by cpu_alerts above.
      EXPECT_EQ(n.count, 1u);
    }
  }
  EXPECT_LE(rewrites, 3);  // the periodic pass's notes and the CPU note
}

// The per-sample check keeps the rules it read while their file stays the
// same: a save between two samples is followed at the second.
TEST_F(Checks, RulesSavedBetweenSamplesApplyAtTheNext) {
  ASSERT_TRUE(app::is_recorder() || app::try_become_recorder());
  // 95 degrees is over the default limit of 88 but under this one, so the first two samples also
  // show that the saved rules are used and not the defaults.
  rules_with({{"desktop", false}, {"temp_high_c", 100}});
  auto hot = [&] {
    notifications::wait_for_deliveries();
    for (const auto& n : inbox())
      if (n.title == "High CPU temperature") return true;
    return false;
  };
  // Two samples, so that the rules have been read and kept before the file changes.
  for (int i = 0; i < 2; ++i) {
    alerts::check_sample(checks_, json{{"cpu_temp", 95}}, host(sys_root()));
    now_ += 2000;
  }
  EXPECT_FALSE(hot());
  // The whole set is read, edited and saved again, so the other rules, such as desktop being off,
  // stay as they were.
  json r = alerts::rules();
  r.erase("webhook_set");
  r["temp_high_c"] = 90;
  // Has to succeed: after a refused save the last check would fail without saying anything about
  // reading the rules again.
  ASSERT_TRUE(alerts::save_rules(json{{"rules", r}}).ok());
  // One sample must be enough to pick up the new limit of 90.
  alerts::check_sample(checks_, json{{"cpu_temp", 95}}, host(sys_root()));
  EXPECT_TRUE(hot());
}

TEST_F(Checks, RandomRulesAndSamplesNeverBreakTheChecks) {
  ASSERT_TRUE(app::is_recorder() || app::try_become_recorder());
  // The seed is fixed so that a failing run can be repeated.
  std::mt19937 rng(18);
  // Gives an index from 0 to n - 1. n must not be 0, as it is the divisor.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Used both as rule values and as sample readings: wrong types, numbers at and just outside
  // limits (49.999, 50, 110), huge ones, a count that only fits unsigned, and strings with line
  // breaks.
  const std::vector<json> odd = {nullptr,
                                 true,
                                 -1,
                                 0,
                                 49.999,
                                 50,
                                 100,
                                 110,
                                 1e300,
                                 -1e300,
                                 18446744073709551615ull,
                                 "",
                                 "22:00",
                                 "22:00\n",
                                 "https://hooks.example.com/\u2026",
                                 "http://127.0.0.1:9/x",
                                 "https://hooks.example.com/a\nb",
                                 "a@b.c",
                                 "info",
                                 "Critical",
                                 "\u0000\r\n",
                                 json::array({1, "x"}),
                                 json::object({{"cpu", false}}),
                                 json::object({{"cpu", 1}})};
  // The default rules written out as JSON. Each round starts from this valid set, and its keys are
  // the only ones that get changed or erased.
  const json base = core::store::Rules::defaults().serialize_value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : base.items()) keys.push_back(k);
  // The full messages a refusal may carry; the one other form allowed below starts with "Invalid
  // rules: ". A new validation message has to be added here.
  const std::set<std::string> messages = {"Webhook URL must be https:// (or http://localhost for local relays)",
                                          "Webhook severity must be info, warning or critical",
                                          "Quiet hours must be HH:MM", "Invalid email", "Threshold out of range"};
  // Only the per-sample rules are checked against this set. Categories from the periodic pass,
  // such as "storage", do not belong in it.
  const std::set<std::string> categories = {"cpu", "memory", "temperature", "battery", "network"};

  for (int round = 0; round < 400; ++round) {
    json rules = base;
    // Makes one to four changes, with n drawn once at the start. The same key can be drawn twice,
    // and then the later change stands.
    for (size_t m = 0, n = 1 + pick(4); m < n; ++m) {
      const auto& k = keys[pick(keys.size())];
      if (pick(8) == 0)
        rules.erase(k);
      else
        rules[k] = odd[pick(odd.size())];
    }
    // Taken before the save, so that a refused one can be shown to have left the file as it was.
    const std::string before = zorq_test::read_file(cfg_ / "alert-rules.json");
    auto saved = alerts::save_rules(json{{"rules", rules}});
    if (saved.ok()) {
      // Read back through the loader and not from the JSON that was sent, so the ranges are
      // checked on the values the checks will really use.
      auto r = notifications::load_rules();
      EXPECT_TRUE(r.cpu_high_pct >= 50 && r.cpu_high_pct <= 100);
      EXPECT_TRUE(r.disk_free_pct >= 1 && r.disk_free_pct <= 50);
      EXPECT_TRUE(r.temp_high_c >= 50 && r.temp_high_c <= 110);
      if (r.webhook_url) {
        EXPECT_EQ(r.webhook_url->find('\n'), std::string::npos);
      }
    } else {
      EXPECT_EQ(saved.error().code, core::ErrorCode::InvalidInput);
      const auto& msg = saved.error().message;
      // Looks for the message in the set first; the prefix is for errors whose rest varies. The
      // message itself is printed if neither fits.
      EXPECT_TRUE(messages.count(msg) || msg.starts_with("Invalid rules: ")) << msg;
      EXPECT_EQ(zorq_test::read_file(cfg_ / "alert-rules.json"), before);
    }

    json sample = json::object();
    // Each reading is left out about half the time, so missing and malformed values occur
    // together, for instance a mem_used without its total.
    for (const char* k : {"cpu", "mem_used", "mem_total", "psi_mem", "cpu_temp"})
      if (pick(2)) sample[k] = odd[pick(odd.size())];
    if (pick(2)) {
      json battery = json::object();
      battery["percent"] = odd[pick(odd.size())];
      battery["status"] = pick(2) ? "Discharging" : "?";
      sample["battery"] = battery;
    }
    if (pick(2)) {
      json one = iface(pick(2) ? "eth0" : "lo", odd[pick(odd.size())]);
      // Two times in three this is a proper list with one interface, otherwise any odd value in
      // place of the list.
      sample["ifaces"] = pick(3) ? json::array({one}) : odd[pick(odd.size())];
    }
    // A new state each round, so that no repeat window from an earlier round hides an alert whose
    // text should be looked at.
    CheckState st;
    for (const auto& a :
         alerts::examine_sample(st, sample, notifications::load_rules(), round, core::Host{.root = sys_root()})) {
      EXPECT_TRUE(categories.count(a.category)) << a.category;
      // Totals of 0 and readings of 1e300 can turn into nan or inf when divided or formatted, and
      // neither may reach the text.
      for (const char* bad : {"nan", "inf"}) EXPECT_EQ(a.body.find(bad), std::string::npos) << a.body;
    }
    // The same sample also goes through the full path, with the checks_ state that lives through
    // all the rounds and with whatever rules file the last accepted save left.
    alerts::check_sample(checks_, sample, host(sys_root()));
    now_ += 2000;
  }
  // Background deliveries have to finish first, or the last rounds' notes could be missing from
  // the inbox.
  notifications::wait_for_deliveries();
  for (const auto& n : inbox()) EXPECT_EQ(n.body.find("nan"), std::string::npos) << n.body;
}
