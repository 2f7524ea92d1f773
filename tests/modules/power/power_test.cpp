// The power queries beside the battery: profiles, desktop settings, the
// consumers and the advice drawn from them, the scheduled shutdown and the
// battery history with its sampler. Tools are fakes; kernel files are fixtures.
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "core/exec.hpp"
#include "core/store.hpp"
#include "core/util/text.hpp"
#include "modules/fake_tools.hpp"
#include "modules/power/advice.hpp"
#include "modules/power/battery.hpp"
#include "modules/power/history.hpp"
#include "modules/power/profiles.hpp"
#include "modules/power/schedule.hpp"
#include "modules/power/settings.hpp"
#include "modules/processes/top.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Used as the root of a host: its proc, sys and run files are read in place of the machine's own,
// which keeps the expected figures fixed.
fs::path pw_laptop() { return zorq_test::fixture("power/laptop"); }
// For the captured tool outputs, which lie beside the laptop tree and not in it.
std::string pw_text(const std::string& rel) { return zorq_test::read_file(zorq_test::fixture("power/" + rel)); }

// The line parser goes by shape alone. Stars and blanks around the text are dropped, and what is
// left must end in a colon to be a profile header.
TEST(PowerProfiles, ListLinesAndTheDegradedNotice) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
  };
  // "    CpuDriver:  intel_pstate" has text after its colon, so it is a detail and gives no name.
  // "Odd detail:" has the header shape and does count, although it is no profile. A lone ":" gives
  // an empty name, which is not the same as no name.
  const std::vector<Case> lines = {
      {"* balanced:", "balanced"},       {"  power-saver:", "power-saver"}, {"**  performance:  ", "performance"},
      {"    CpuDriver:  intel_pstate", {}}, {"    Degraded:   no", {}},       {"balanced", {}},
      {"    Odd detail:", "Odd detail"},  {":", ""},                         {"", {}}};
  for (const auto& c : lines) EXPECT_EQ(power::profile_name_of_line(c.line), c.name) << c.line;

  // The names keep the order of the listing, and the star of the active profile leaves no trace.
  // Which one is active comes from a separate call.
  EXPECT_EQ(power::profile_names(pw_text("profiles-list.txt")),
            (std::vector<std::string>{"performance", "balanced", "power-saver"}));
  EXPECT_EQ(power::profile_names(pw_text("profiles-list-no-performance.txt")),
            (std::vector<std::string>{"balanced", "power-saver"}));
  // A carriage return before the line end must not hide the closing colon.
  EXPECT_EQ(power::profile_names("  performance:\r\n* balanced:\r\n"),
            (std::vector<std::string>{"performance", "balanced"}));

  // "Degraded: no" is the daemon's normal state: no notice.
  EXPECT_EQ(power::degraded_line(pw_text("profiles-list.txt")), std::nullopt);
  // The notice is the whole line without its indent; the blanks inside it stay as the daemon
  // printed them.
  EXPECT_EQ(power::degraded_line(pw_text("profiles-list-degraded.txt")), "Degraded:   yes (lap-detected)");
  EXPECT_EQ(power::degraded_line(pw_text("profiles-list-no-performance.txt")), std::nullopt);
  EXPECT_EQ(power::degraded_line("Degraded:no\nDegraded: yes\n"), std::nullopt);  // only the first line counts
  // Just the lower-case "no" silences the notice. A spelling the code does not know is shown to
  // the user rather than swallowed.
  EXPECT_EQ(power::degraded_line("   Degraded:   No  \n"), "Degraded:   No");
  EXPECT_EQ(power::degraded_line("Degraded\n"), "Degraded");
}

// Three situations: the tool is missing, it answers, and it is installed but fails. The first
// gives no data at all, the last still gives an available envelope.
TEST(PowerProfiles, TheQueryWithAndWithoutTheDaemon) {
  {
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
    json e = power::profiles(none.host(pw_laptop())).value;
    EXPECT_EQ(e["_availability"], json::parse(R"({"status":"missing_dependency",
      "reason":"powerprofilesctl is not installed. Install with: sudo apt install power-profiles-daemon"})"));
    // The laptop tree does hold driver and governor files, yet without the tool the data is null
    // as a whole and not partly filled.
    EXPECT_EQ(e["data"], nullptr);
  }
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // "get" answers with blanks around the name so that trimming is tested, and "list" prints the
  // same fixture that the raw text is compared with below.
  tools.add("powerprofilesctl", "case \"$1\" in get) echo ' balanced ';; list) cat '" +
                                    zorq_test::fixture("power/profiles-list-degraded.txt").string() +
                                    "';; esac\n");
  json d = power::profiles(tools.host(pw_laptop())).value["data"];
  EXPECT_EQ(d["active"], "balanced");
  EXPECT_EQ(d["available"], json::parse(R"(["performance","balanced"])"));
  EXPECT_EQ(d["degraded"], "Degraded:   yes (lap-detected)");
  // Kept exactly as the tool printed it, next to the names and the notice parsed from it.
  EXPECT_EQ(d["raw"], pw_text("profiles-list-degraded.txt"));
  EXPECT_EQ(d["cpu_driver"], "intel_pstate");
  EXPECT_EQ(d["governor"], "powersave");
  EXPECT_EQ(d["epp"], "balance_performance");
  EXPECT_EQ(d["epp_available"], "default performance balance_performance balance_power power");
  EXPECT_EQ(d["pstate"], "active");
  // The sysfs values are passed on as text: "0" here is a string, neither a number nor a bool.
  EXPECT_EQ(d["no_turbo"], "0");
  EXPECT_EQ(d["platform_profile"], "balanced");
  EXPECT_EQ(d["platform_profile_choices"], "low-power balanced performance");

  // A daemon that is not running: empty texts, sysfs still read.
  zorq_test::FakeTools down{zorq_test::FakeTools::Reach::Host};
  down.add("powerprofilesctl", "echo 'Failed to connect' >&2; exit 1\n");
  zorq_test::TempDir bare;
  json e = power::profiles(down.host(bare.path)).value;
  EXPECT_EQ(e["_availability"]["status"], "available");
  // A failed command and a missing file read differently: the active profile is an empty text,
  // while the sysfs members below are null because the folder is bare.
  EXPECT_EQ(e["data"]["active"], "");
  EXPECT_EQ(e["data"]["available"], json::array());
  EXPECT_EQ(e["data"]["degraded"], nullptr);
  EXPECT_EQ(e["data"]["platform_profile"], nullptr);
  EXPECT_EQ(e["data"]["pstate"], nullptr);
}

// First the lookup from a setting's id to its schema, key and type, then the check a new value has
// to pass for that type.
TEST(PowerSettings, TheSettingTableAndValueChecks) {
  EXPECT_EQ(power::gsettings_key("idle-delay"),
            (power::GsettingsKey{"org.gnome.desktop.session", "idle-delay", "uint32"}));
  // This id has a gsettings key but is not among the eleven rows of the power settings, so the
  // lookup knows more ids than power_setting_ids lists.
  EXPECT_EQ(power::gsettings_key("disable-microphone"),
            (power::GsettingsKey{"org.gnome.desktop.privacy", "disable-microphone", "bool"}));
  // The id must match exactly: no case folding, no trimming, and a beginning such as "idle" is not
  // enough.
  for (const char* id : {"Idle-Delay", "", "idle-delay ", "idle"}) EXPECT_EQ(power::gsettings_key(id), std::nullopt);
  EXPECT_EQ(power::power_setting_ids().size(), 11u);

  struct Case {
    const char* type;
    std::string value;
    bool ok;
  };
  // Both integer types take 0 to 604800, so a signed -1 is refused while "-0" passes; a leading
  // plus is fine, blanks are not. Doubles run from 0.5 to 3 with both ends included. A sleep type
  // may be 'logout' or 'interactive' only with its quotes, yet suspend works bare. A button takes
  // interactive bare but knows no logout. The value with a NUL is given its length, and its
  // literal is split because \0 followed by 0 would be read as one octal escape.
  const std::vector<Case> cases = {
      {"uint32", "300", true},     {"uint32", "+300", true},     {"uint32", "604800", true},
      {"uint32", "0", true},       {"uint32", "604801", false},  {"uint32", "-5", false},
      {"uint32", "", false},       {"uint32", "+", false},       {"uint32", "3e2", false},
      {"uint32", " 300", false},   {"uint32", "300 ", false},    {"uint32", "0x10", false},
      {"uint32", "++3", false},    {"uint32", "99999999999999999999999", false},
      {"int", "-1", false},        {"int", "0", true},           {"int", "-0", true},
      {"int", "+604800", true},    {"int", "604801", false},     {"int", "-", false},
      {"int", "2147483648", false}, {"int", "-+1", false},
      {"double", "0.5", true},     {"double", "3", true},        {"double", "+1.5", true},
      {"double", "1e0", true},     {"double", "0.49", false},    {"double", "3.01", false},
      {"double", "nan", false},    {"double", "inf", false},     {"double", "", false},
      {"double", "1,5", false},
      {"sleep-type", "'logout'", true}, {"sleep-type", "logout", false}, {"sleep-type", "suspend", true},
      {"sleep-type", "'interactive'", true}, {"sleep-type", "interactive", false},
      {"button", "interactive", true}, {"button", "'logout'", false}, {"button", "'nothing'", true},
      {"bool", "true", true},      {"bool", "false", true},      {"bool", "True", false},
      {"bool", "1", false},        {"bool", " true", false},
      {"colour", "true", false},   {"", "", false},
      {"uint32", std::string("30\0" "0", 4), false},
      {"uint32", std::string(1 << 20, '1'), false},
  };
  for (const auto& c : cases) {
    auto r = power::validate_setting_value(c.type, c.value);
    // The value is cut to 40 characters for the message, since one case is a megabyte long.
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.type << " " << c.value.substr(0, 40);
    if (!r) {
      // A refused value and an unknown type give the same code and wording, so "colour" fails as
      // "Invalid value true for colour".
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      // At most 200 characters of the value are quoted.
      const std::string quoted = c.value.size() <= 200 ? c.value : c.value.substr(0, 200) + "…";
      EXPECT_EQ(r.error().message, "Invalid value " + quoted + " for " + c.type);
      // The message is all the caller gets; there is no extra detail and no recovery hint to show.
      EXPECT_FALSE(r.error().detail);
      EXPECT_FALSE(r.error().recovery);
    }
  }
}

// busctl prints a type letter and then the quoted value. Both readers return the part inside the
// quotes, and an empty text when the reply is malformed or cut short.
TEST(PowerSettings, LogindRepliesAndSwapSizes) {
  EXPECT_EQ(power::logind_property_value("s \"suspend\"\n"), "suspend");
  EXPECT_EQ(power::logind_property_value("s \"\"\n"), "");
  EXPECT_EQ(power::logind_property_value("nospace"), "");
  EXPECT_EQ(power::logind_property_value(""), "");
  // The value may contain blanks, so splitting the reply at every blank would lose half of it.
  EXPECT_EQ(power::logind_property_value("s \"a b\""), "a b");
  EXPECT_EQ(power::logind_call_value("s \"yes\"\n"), "yes");
  // The signature may have more than one letter; the answer is the quoted part, wherever it
  // starts.
  EXPECT_EQ(power::logind_call_value("s s \"challenge\""), "challenge");
  EXPECT_EQ(power::logind_call_value(""), "");
  EXPECT_EQ(power::logind_call_value("s \""), "");  // truncated

  // The kernel lists swap sizes in KiB: 8388600 x 1024 = 8589926400 bytes.
  EXPECT_EQ(power::swap_bytes_of(zorq_test::read_file(pw_laptop() / "proc/swaps")), 8'589'926'400u);
  EXPECT_EQ(power::swap_bytes_of("Filename Type Size\n"), 0u);
  EXPECT_EQ(power::swap_bytes_of(""), 0u);
  // The first line is a heading and is skipped. A line without a size adds nothing, and the huge
  // one would wrap when multiplied by 1024. The sum stays at the top value even though another
  // line follows it.
  EXPECT_EQ(power::swap_bytes_of("h\n/a file +5 0\n/b file\n/c file 18446744073709551615\n/d file 9\n"),
            UINT64_MAX);  // saturates
}

// One run with tools that answer in part, to show how each kind of silence looks in the reply, and
// one run with nothing to read at all.
TEST(PowerSettings, TheQueryOverFakeToolsAndAFixtureTree) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // Called as "gsettings get SCHEMA KEY", so $3 is the key. Keys the script does not know exit
  // with 1.
  tools.add("gsettings", "case \"$3\" in idle-delay) echo 'uint32 300';; idle-dim) echo true;;\n"
                         "  sleep-inactive-ac-type) echo \"'suspend'\";; *) exit 1;; esac\n");
  // $1 is the verb and $5 the member, after service, path and interface. There is no default
  // branch: for other members the script prints nothing and still exits with 0.
  tools.add("busctl", "case \"$1 $5\" in\n"
                      "  'get-property HandleLidSwitch') echo 's \"suspend\"';;\n"
                      "  'call CanSuspend') echo 's \"yes\"';;\n"
                      "esac\n");
  // The memory figure is handed in, so the swap comparison does not depend on the RAM of the
  // machine that runs the tests.
  json d = power::settings_with_sample(tools.host(pw_laptop()), json{{"mem_total", 16'000'000'000ull}}).value["data"];
  ASSERT_EQ(d["gnome"].size(), 11u);
  std::vector<std::string> ids;
  for (const auto& row : d["gnome"]) ids.push_back(row["id"]);
  // The order is part of the reply; later checks reach a row by its index.
  EXPECT_EQ(ids, (std::vector<std::string>{"idle-delay", "screen-blank-dim", "sleep-ac-timeout", "sleep-ac-type",
                                           "sleep-battery-timeout", "sleep-battery-type", "power-saver-low-battery",
                                           "power-button", "show-battery-percent", "lock-enabled", "lock-delay"}));
  EXPECT_EQ(d["gnome"][0], json::parse(R"({"id":"idle-delay","schema":"org.gnome.desktop.session",
    "key":"idle-delay","type":"uint32","value":"uint32 300"})"));
  EXPECT_EQ(d["gnome"][1]["value"], "true");
  EXPECT_EQ(d["gnome"][2]["value"], nullptr);  // exit 1
  // The gsettings text is kept with its quotes, while the logind values below have theirs removed.
  EXPECT_EQ(d["gnome"][3]["value"], "'suspend'");
  EXPECT_EQ(d["lid_switch"], "suspend");
  // An empty text, not null: busctl succeeded but said nothing. Null is kept for a call that
  // failed.
  EXPECT_EQ(d["lid_switch_ac"], "");
  EXPECT_EQ(d["can_suspend"], "yes");
  EXPECT_EQ(d["can_hibernate"], "");
  EXPECT_EQ(d["mem_sleep"], "s2idle [deep]");
  EXPECT_EQ(d["hibernate"]["swap_bytes"], 8'589'926'400u);
  EXPECT_EQ(d["hibernate"]["ram_bytes"], 16'000'000'000u);
  // About 8.6 GB of swap against 16 GB of memory.
  EXPECT_EQ(d["hibernate"]["swap_large_enough"], false);
  EXPECT_EQ(d["hibernate"]["resume_configured"], true);
  EXPECT_EQ(d["zorq_lid_dropin"], "[Login]\nHandleLidSwitch=suspend\nHandleLidSwitchExternalPower=ignore\n");
  std::string calls = tools.calls();
  // The full command line is checked once, because the fake looks at just two of the arguments and
  // would not notice a wrong service or path.
  EXPECT_NE(calls.find("busctl get-property org.freedesktop.login1 /org/freedesktop/login1 "
                       "org.freedesktop.login1.Manager HandleLidSwitchDocked\n"),
            std::string::npos);

  // Nothing installed, nothing readable: nulls, swap 0 and no memory figure.
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir bare;
  // A negative total cannot be a memory size and is reported as 0 instead of wrapping to a huge
  // unsigned number.
  d = power::settings_with_sample(none.host(bare.path), json{{"mem_total", -4}}).value["data"];
  for (const auto& row : d["gnome"]) EXPECT_EQ(row["value"], nullptr);
  EXPECT_EQ(d["lid_switch"], nullptr);
  EXPECT_EQ(d["can_hybrid_sleep"], nullptr);
  EXPECT_EQ(d["mem_sleep"], nullptr);
  EXPECT_EQ(d["zorq_lid_dropin"], nullptr);
  EXPECT_EQ(d["hibernate"]["ram_bytes"], 0u);
  // Swap and memory are both 0 here, and 0 is not less than 0. The answer means little unless
  // ram_bytes is above 0.
  EXPECT_EQ(d["hibernate"]["swap_large_enough"], true);
  EXPECT_EQ(d["hibernate"]["resume_configured"], false);
}

// The host's runner stands for every tool the query starts: a machine with
// a daemon that hangs up is seen without starting a real program.
TEST(PowerSettings, EveryToolGoesThroughTheHostsRunner) {
  // Filled by the runner through a reference, so it is declared before the host and outlives it.
  std::vector<std::string> ran;
  core::Host host{.root = pw_laptop()};
  // Three kinds of outcome are staged: output with code 0, a non-zero exit, and a run that yields
  // an error instead of an output. The query must go on after each of them.
  host.runner = [&](std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds,
                    const core::exec::RunOptions&) {
    // The verb and the last argument are enough to tell the calls apart. at() throws if a call
    // comes without arguments.
    ran.push_back(std::string(program) + " " + args.at(0) + " " + args.back());
    core::exec::CommandOutput out;
    if (program == "gsettings" && args.back() == "lock-enabled")
      out.out = "false\n";
    else if (program == "busctl" && args.back() == "CanHibernate")
      out.out = "s \"na\"\n";
    else if (program == "busctl")
      return core::AppResult<core::exec::CommandOutput>(
          core::AppError::make(core::ErrorCode::Timeout, "busctl timed out after 30s"));
    else
      out.code = 1;
    return core::AppResult<core::exec::CommandOutput>(std::move(out));
  };
  // An empty sample, without a memory total, is accepted as well.
  json d = power::settings_with_sample(host, json::object()).value["data"];
  EXPECT_EQ(d["gnome"][9]["id"], "lock-enabled");
  EXPECT_EQ(d["gnome"][9]["value"], "false");
  // The tool ran but exited with 1, which gives null just as the timed-out busctl does further
  // down.
  EXPECT_EQ(d["gnome"][0]["value"], nullptr);
  EXPECT_EQ(d["can_hibernate"], "na");
  EXPECT_EQ(d["lid_switch"], nullptr);  // the run that failed to finish
  // Read from the tree, so the failing tools do not touch it.
  EXPECT_EQ(d["mem_sleep"], "s2idle [deep]");
  // Eleven gsettings rows and six logind calls. A call that went round the runner would be missing
  // from this count.
  ASSERT_EQ(ran.size(), 11u + 6u);
  // The first and last entries fix the order: the desktop settings are asked before logind.
  EXPECT_EQ(ran.front(), "gsettings get idle-delay");
  EXPECT_EQ(ran.back(), "busctl call CanHybridSleep");
}

TEST(PowerConsumers, InterruptLinesAndTheReply) {
  using R = power::InterruptRow;
  // A row holds the first word of the line, the sum over its counters and the last word. Only sums
  // above 1000000 are kept, so 1000001 is just enough. The ERR line has nothing after its counter,
  // and the counter itself becomes the source.
  EXPECT_EQ(power::busy_interrupts(zorq_test::read_file(pw_laptop() / "proc/interrupts")),
            (std::vector<R>{{"16:", 1'500'000, "i801_smbus"},
                            {"121:", 1'000'001, "nvme0q2"},
                            // The 30-digit counter is skipped, the summing goes on.
                            {"LOC:", 99'999'999 + 88, "interrupts"},
                            {"ERR:", 1'000'001, "1000001"}}));
  EXPECT_TRUE(power::busy_interrupts("").empty());
  EXPECT_TRUE(power::busy_interrupts("CPU0\n").empty());
  // Two full 64-bit counters would wrap to a small number and drop the busiest line, so the sum
  // stops at the maximum.
  EXPECT_EQ(power::busy_interrupts("h\nX: 18446744073709551615 18446744073709551615 dev\n"),
            (std::vector<R>{{"X:", UINT64_MAX, "dev"}}));
  // 1000 counters of 1001 make 1001000. Each is small, so the line passes only if all the columns
  // are summed, however many processors there are.
  std::string wide = "h\nW:";
  for (int i = 0; i < 1000; ++i) wide += " 1001";
  EXPECT_EQ(power::busy_interrupts(wide + " edge dev\n"), (std::vector<R>{{"W:", 1'001'000, "dev"}}));

  // The battery reply is the real query over the fixture, so a renamed member there would show up
  // here as a missing system power.
  json battery = power::battery(core::Host{.root = pw_laptop()}).value;
  json top = json::parse(R"({"data":{"cpu":[{"pid":7,"name":"worker","cpu":20.5}]}})");
  // "h" takes the place of the heading line with the processor names, which is skipped.
  json e = power::consumers_from(battery, top, "h\n 9: 2000000 acpi\n", true).value;
  // Partial even with every input present: the draw of a single process is not known in any case,
  // and the reason says so.
  EXPECT_EQ(e["_availability"]["status"], "partial");
  EXPECT_EQ(e["_availability"]["reason"],
            "Per-process power draw is not measured by Linux without powertop/RAPL access; CPU-heavy and "
            "wake-up-heavy processes are shown as the likely consumers.");
  EXPECT_EQ(e["data"], json::parse(R"({"system_power_w":10.0,"top_cpu":[{"pid":7,"name":"worker","cpu":20.5}],
    "interrupt_sources":[{"irq":"9:","count":2000000,"source":"acpi"}],"powertop_installed":true})"));
  // No battery, no process list.
  zorq_test::TempDir bare;
  e = power::consumers_from(power::battery(core::Host{.root = bare.path}).value, json::object(), "", false).value;
  EXPECT_EQ(e["data"]["system_power_w"], nullptr);
  // Null tells that there is no process list. An empty array would claim that nothing is running.
  EXPECT_EQ(e["data"]["top_cpu"], nullptr);
}

// The rules take four finished replies and run no query, so a case can be built from small pieces.
// Each helper below wraps one value in the shape that its query returns.
TEST(PowerAdvice, TheFiveRules) {
  auto battery = [](json record, json on_ac = true, const char* status = "available") {
    return json{{"_availability", {{"status", status}}},
                {"data", {{"batteries", json::array({record})}, {"on_ac", on_ac}}}};
  };
  auto profile = [](const char* active) { return json{{"data", {{"active", active}}}}; };
  // The lock delay comes first and holds "uint32 0", a value that would trigger the advice. The
  // rule must find its row by id, not by position or value.
  auto idle = [](json value) {
    return json{{"data", {{"gnome", json::array({{{"id", "lock-delay"}, {"value", "uint32 0"}},
                                                 {{"id", "idle-delay"}, {"value", value}}})}}}};
  };
  auto top = [](json row) { return json{{"data", {{"cpu", json::array({row})}}}}; };
  // A battery with a stop threshold keeps the threshold advice quiet, so that each case shows just
  // its own rule.
  const json keeps = {{"charge_stop_threshold", 80.0}};
  const json no_battery = json{{"_availability", {{"status", "unsupported"}}}, {"data", {{"batteries", json::array()}}}};
  const std::string wear80 = "Battery holds 80% of its design capacity; consider replacement if runtime is insufficient.";
  const std::string perf = "Performance profile on battery drains it faster; switch to Balanced or Power Saver.";
  const std::string blank = "Screen blank delay is long or disabled; a shorter delay saves power.";
  const std::string thresholds = "This battery driver does not expose charge thresholds; long-term lifespan can't be "
                                 "extended by limiting charge here.";
  struct Case {
    const char* what;
    // Battery, profile, settings and process replies, in the order of the call. A null stands for
    // a query that gave nothing, and its rule must then stay silent.
    json b, p, s, t;
    std::vector<std::string> texts;
  };
  // The limits are strict: health 79.9 is wear but 80.0 is not, a delay of 900 is fine but 1200 is
  // long, a share of 20 is quiet but 20.5 is reported. A delay of 0 means never and counts as
  // long. The health is tested before it is rounded for the text, so 79.9 reads "80%"; halves go
  // to the even number, 78.5 to 78. Performance needs a known false for the mains, so an unknown
  // state gives no advice.
  const std::vector<Case> cases = {
      {"nothing applies", battery(keeps), profile("balanced"), idle("uint32 300"), top({{"cpu", 20}}), {}},
      {"79.9 rounds to 80", battery({{"health_pct", 79.9}, {"charge_stop_threshold", 80}}), json(), json(), json(),
       {wear80}},
      {"80.0 is no wear", battery({{"health_pct", 80.0}, {"charge_stop_threshold", 80}}), json(), json(), json(), {}},
      {"78.5 rounds to the even 78", battery({{"health_pct", 78.5}, {"charge_stop_threshold", 1}}), json(), json(),
       json(), {"Battery holds 78% of its design capacity; consider replacement if runtime is insufficient."}},
      {"performance on battery", battery(keeps, false), profile("performance"), json(), json(), {perf}},
      {"performance on mains", battery(keeps, true), profile("performance"), json(), json(), {}},
      {"performance, mains unknown", battery(keeps, nullptr), profile("performance"), json(), json(), {}},
      {"never blank", battery(keeps), json(), idle("uint32 0"), json(), {blank}},
      {"long blank", battery(keeps), json(), idle("uint32 1200"), json(), {blank}},
      {"900 is fine", battery(keeps), json(), idle("uint32 900"), json(), {}},
      {"unreadable delay", battery(keeps), json(), idle("uint32 x"), json(), {}},
      {"null delay", battery(keeps), json(), idle(nullptr), json(), {}},
      {"a busy worker", battery(keeps), json(), json(), top({{"name", "worker"}, {"cpu", 20.5}}),
       {"worker is using 20.5% CPU, which increases power draw."}},
      {"a whole share keeps its decimal", battery(keeps), json(), json(), top({{"name", "x"}, {"cpu", 45.0}}),
       {"x is using 45.0% CPU, which increases power draw."}},
      {"a nameless process", battery(keeps), json(), json(), top({{"cpu", 99}}),
       {" is using 99% CPU, which increases power draw."}},
      {"no thresholds", battery(json::object()), json(), json(), json(), {thresholds}},
      {"no battery at all", no_battery, profile("performance"), json(), json(), {}},
      {"everything at once", battery({{"health_pct", 50.0}}, false), profile("performance"), idle("uint32 0"),
       top({{"name", "w"}, {"cpu", 90.0}}),
       {"Battery holds 50% of its design capacity; consider replacement if runtime is insufficient.", perf, blank,
        "w is using 90.0% CPU, which increases power draw.", thresholds}},
  };
  for (const auto& c : cases) {
    json list = power::recommendations_from(c.b, c.p, c.s, c.t);
    std::vector<std::string> texts;
    for (const auto& item : list) texts.push_back(item["text"]);
    // Compares the order as well: wear, profile, screen, process, thresholds, as the last case
    // shows with all five.
    EXPECT_EQ(texts, c.texts) << c.what;
    // Wear is the one warning among them; the other four are hints.
    for (const auto& item : list)
      EXPECT_EQ(item["severity"], item["text"].get<std::string>().starts_with("Battery holds") ? "warning" : "info");
  }
}


// The expected texts carry an offset, so the zone is fixed for this test. Its half hour also shows
// that the minutes of the offset are printed.
TEST(PowerSchedule, StateFileAndLocalTimes) {
  zorq_test::ScopedTimeZone zone("Asia/Kolkata");
  struct Case {
    std::string text;
    // Empty when the line is absent and also when its number cannot be read. The mode differs:
    // "MODE=" gives an empty text, a missing line gives nothing.
    std::optional<int64_t> usec;
    std::optional<std::string> mode;
  };
  // 9223372036854775808 is one past the largest 64-bit value and is refused, while the smallest
  // one is accepted. A sign without digits is no number, and a carriage return at the line end is
  // dropped. "USEC=abc" settles the matter, and the 5 on the next line is not tried.
  const std::vector<Case> cases = {
      {"USEC=1714593600000000\nMODE=reboot\n", 1714593600000000, "reboot"},
      {"WARN_WALL=1\nUSEC=1714593600250000\nMODE=poweroff\n", 1714593600250000, "poweroff"},
      {"MODE=poweroff\n", {}, "poweroff"},
      {"USEC=\nMODE=\n", {}, ""},
      {"USEC=abc\nUSEC=5\n", {}, {}},  // only the first USEC line counts
      {"USEC=+\n", {}, {}},
      {"USEC=-\n", {}, {}},
      {"USEC=9223372036854775808\n", {}, {}},
      {"USEC=-9223372036854775808\n", INT64_MIN, {}},
      {"USEC=+12\r\nMODE=halt\r\n", 12, "halt"},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    auto s = power::parse_scheduled(c.text);
    EXPECT_EQ(s.usec, c.usec) << c.text;
    EXPECT_EQ(s.mode, c.mode) << c.text;
  }
  // The stamp is 20:00 UTC on 1 May, so 5:30 ahead it is already the next day. The fraction is
  // left out when zero, has three digits for whole milliseconds and six otherwise.
  EXPECT_EQ(power::local_time_of_usec(1714593600000000), "2024-05-02T01:30:00+05:30");
  EXPECT_EQ(power::local_time_of_usec(1714593600250000), "2024-05-02T01:30:00.250+05:30");
  EXPECT_EQ(power::local_time_of_usec(1714593600000001), "2024-05-02T01:30:00.000001+05:30");
  // One microsecond before 1970. The division must round down, to second -1 with fraction 999999;
  // rounding towards zero would leave a negative fraction.
  EXPECT_EQ(power::local_time_of_usec(-1), "1970-01-01T05:29:59.999999+05:30");
  // Both ends of the range lie hundreds of thousands of years away, outside what a four-digit year
  // can show, so they give no text.
  EXPECT_EQ(power::local_time_of_usec(INT64_MAX), std::nullopt);
  EXPECT_EQ(power::local_time_of_usec(INT64_MIN), std::nullopt);

  EXPECT_EQ(power::scheduled(core::Host{.root = pw_laptop()}).value["data"],
            json::parse(R"({"scheduled":{"at":"2024-05-02T01:30:00.250+05:30","mode":"reboot"}})"));
  zorq_test::TempDir bare;
  // No file means no shutdown is planned, and the member is null.
  EXPECT_EQ(power::scheduled(core::Host{.root = bare.path}).value["data"], json::parse(R"({"scheduled":null})"));
  zorq_test::write_file(bare.path / "run/systemd/shutdown/scheduled", "USEC=999999999999999999\n");
  // The file exists, so something is scheduled even though the time lies too far off to print and
  // no mode is given. The object stays, with nulls inside.
  EXPECT_EQ(power::scheduled(core::Host{.root = bare.path}).value["data"],
            json::parse(R"({"scheduled":{"at":null,"mode":null}})"));
}

// The steps build on each other: one log is written through the whole test, and the clock and the
// envelope are changed between samples.
TEST(PowerHistory, SamplerAndHistory) {
  zorq_test::TempDir dir;
  auto log = core::store::JsonlStore::make(dir.path, "battery", 1'000'000, 3);
  int battery_reads = 0;
  bool recording = false;
  int64_t clock = 1000;
  // The sources read this by reference, so an edit further down is what the next sample sees.
  json envelope = power::battery(core::Host{.root = pw_laptop()}).value;
  // Switch, battery and clock are passed in as functions, which lets the test count the reads and
  // choose the times.
  power::SamplerSources src{[&] { return recording; },
                            [&] {
                              ++battery_reads;
                              return envelope;
                            },
                            [&] { return clock; }};
  EXPECT_FALSE(power::record_sample(src, log));
  EXPECT_EQ(battery_reads, 0);  // recording off: the battery is not even read
  // An empty log gives an empty list and no comparison, not an error.
  EXPECT_EQ(power::history_of(log), json::parse(R"({"points":[],"degradation":null})"));

  recording = true;
  ASSERT_TRUE(power::record_sample(src, log));
  json one = power::history_of(log);
  EXPECT_EQ(one["points"], json::parse(R"([{"cycles":212.0,"full_wh":45.0,"health_pct":90.0,"percent":63.0,
    "power_w":10.0,"status":"Discharging","ts":1000}])"));
  // With one usable sample both ends of the comparison are that sample.
  EXPECT_EQ(one["degradation"], json::parse(R"({"from":1000,"to":1000,"full_wh_from":45.0,"full_wh_to":45.0,
    "health_from":90.0,"health_to":90.0})"));
  // This is the format on disk, which older logs share: one object per line with sorted keys. A
  // renamed key would leave earlier samples unreadable.
  EXPECT_EQ(zorq_test::read_file(dir.path / "battery.jsonl"),
            R"({"cycles":212.0,"full_wh":45.0,"health_pct":90.0,"percent":63.0,"power_w":10.0,"status":"Discharging","ts":1000})"
            "\n");

  // A sample without a capacity is listed but never compared.
  envelope["data"]["batteries"][0]["energy_full_wh"] = nullptr;
  clock = 2000;
  ASSERT_TRUE(power::record_sample(src, log));
  envelope["data"]["batteries"][0]["energy_full_wh"] = 44.0;
  // The member is removed here, where the capacity before was set to null. Both must come out as
  // null in the history.
  envelope["data"]["batteries"][0].erase("health_pct");
  clock = 3000;
  ASSERT_TRUE(power::record_sample(src, log));
  json three = power::history_of(log);
  ASSERT_EQ(three["points"].size(), 3u);
  EXPECT_EQ(three["points"][1]["full_wh"], nullptr);
  // The ends are the first and last samples with a capacity, so the one at 2000 is passed over. A
  // missing health does not rule a sample out; its side is null.
  EXPECT_EQ(three["degradation"], json::parse(R"({"from":1000,"to":3000,"full_wh_from":45.0,"full_wh_to":44.0,
    "health_from":90.0,"health_to":null})"));

  // No battery: nothing written.
  zorq_test::TempDir bare;
  envelope = power::battery(core::Host{.root = bare.path}).value;
  EXPECT_FALSE(power::record_sample(src, log));
  // A battery entry that is a text and not an object must be turned down without throwing.
  envelope = json{{"data", {{"batteries", json::array({"BAT0"})}}}};
  EXPECT_FALSE(power::record_sample(src, log));
  // The two refused samples left no line behind, not even an empty one.
  EXPECT_EQ(power::history_of(log)["points"].size(), 3u);
}

// The scheduler's cadence with a fake clock: passes 30 s apart, a sample on
// passes 0, 10 and 20; switching recording off stops the next one.
TEST(PowerHistory, SamplesOnTheSchedulersPasses) {
  zorq_test::TempDir dir;
  auto log = core::store::JsonlStore::make(dir.path, "battery", 1'000'000, 3);
  int64_t clock = 0;
  bool recording = true;
  json envelope = power::battery(core::Host{.root = pw_laptop()}).value;
  // Here the envelope stays the same and only clock and switch move, so the stamps alone tell
  // which passes took a sample.
  power::SamplerSources src{[&] { return recording; }, [&] { return envelope; }, [&] { return clock; }};
  for (uint64_t pass = 0; pass < 35; ++pass) {
    clock = static_cast<int64_t>(pass) * 30'000;
    // Falls between two samples: the next would come on pass 30, which lies inside the loop and
    // would show up if the switch were ignored.
    if (pass == 25) recording = false;
    // The real job table decides what is due, so changing the sampler's period or its name there
    // makes this test fail.
    for (const auto* job : app::due_jobs(pass, app::scheduled_jobs()))
      if (job->name == std::string("battery sampler")) power::record_sample(src, log);
  }
  std::vector<int64_t> ts;
  const json h = power::history_of(log);
  for (const auto& p : h["points"]) ts.push_back(p["ts"]);
  // Passes 0, 10 and 20 at 30000 ms each.
  EXPECT_EQ(ts, (std::vector<int64_t>{0, 300'000, 600'000}));
}

TEST(PowerHistory, TheNewestTenThousandOldestFirst) {
  zorq_test::TempDir dir;
  // A far larger size figure than in the tests above, to go with a log of 12000 lines.
  auto log = core::store::JsonlStore::make(dir.path, "battery", 100'000'000, 3);
  std::string lines;
  // Even samples have no capacity and odd ones do, so the window and the comparison start at
  // different samples.
  for (int i = 0; i < 12'000; ++i) lines += json{{"full_wh", i % 2 ? json(40.0 + i) : json()}, {"ts", i}}.dump() + "\n";
  // A torn last line, as an interrupted write would leave it. It is skipped and takes no place
  // among the ten thousand.
  lines += "{broken\n";
  zorq_test::write_file(dir.path / "battery.jsonl", lines);
  json h = power::history_of(log);
  ASSERT_EQ(h["points"].size(), 10'000u);
  // 12000 good samples less the newest 10000 leaves out 0 to 1999.
  EXPECT_EQ(h["points"][0]["ts"], 2000);
  EXPECT_EQ(h["points"][9999]["ts"], 11999);
  // Sample 2000 is even and has no capacity, so the comparison starts one later.
  EXPECT_EQ(h["degradation"]["from"], 2001);
  EXPECT_EQ(h["degradation"]["to"], 11999);
}

// Each list is ranked by itself and cut to ten; the rows are made so that a wrong order or filter
// changes the pids.
TEST(PowerRankings, CpuMemoryAndDisk) {
  std::vector<json> rows;
  // The share is the pid modulo 5, which makes many ties, and pid 3 has none at all. It would
  // otherwise stand between 9 and 8, but an unknown share is not ranked among the ten.
  for (int i = 0; i < 14; ++i) rows.push_back({{"pid", i}, {"cpu", i == 3 ? json() : json(i % 5)}, {"mem", 100 - i}});
  // The share of 99 would lead the processor list if kernel threads were counted there. Its write
  // rate is null and adds nothing to the 300 it reads.
  rows.push_back({{"pid", 100}, {"kernel_thread", true}, {"cpu", 99}, {"read_bps", 300}, {"write_bps", nullptr}});
  rows.push_back({{"pid", 101}, {"read_bps", 100}, {"write_bps", 150}});
  json r = processes::rankings(rows);
  std::vector<int> cpu, disk;
  for (const auto& x : r["cpu"]) cpu.push_back(x["pid"]);
  for (const auto& x : r["disk"]) disk.push_back(x["pid"]);
  EXPECT_EQ(cpu, (std::vector<int>{4, 9, 8, 13, 2, 7, 12, 1, 6, 11}));  // ties keep snapshot order
  // Memory falls as the pid rises, so pid 0 uses the most.
  EXPECT_EQ(r["memory"][0]["pid"], 0);
  EXPECT_EQ(disk[0], 100);  // kernel threads count for disk only
  // Disk is ranked by reading and writing together: 100 + 150 = 250, behind the 300 above.
  EXPECT_EQ(disk[1], 101);
  EXPECT_EQ(r["cpu"].size(), 10u);
  // All three lists are present even without processes.
  EXPECT_EQ(processes::rankings({}), json::parse(R"({"cpu":[],"memory":[],"disk":[]})"));
}

// Mutated kernel and tool texts: no parser may crash, hang or emit a number
// that JSON cannot hold.
TEST(PowerParsers, MutatedTexts) {
  const std::vector<std::string> seeds = {
      pw_text("profiles-list.txt"), pw_text("profiles-list-degraded.txt"),
      zorq_test::read_file(pw_laptop() / "proc/interrupts"), zorq_test::read_file(pw_laptop() / "proc/swaps"),
      "WARN_WALL=1\nUSEC=1714593600250000\nMODE=reboot\n", "s \"suspend\"\n", "    temperature:  31.2 degrees C\n"};
  static constexpr char kNoise[] = "0123456789 :*+-.eUSECMODE=\n\r\t\0\xff\"'";
  // Taken with its length because the noise has a NUL in it, which must land in the texts too.
  const std::string noise(kNoise, sizeof kNoise - 1);
  std::mt19937 rng(29);
  for (int round = 0; round < 2000; ++round) {
    std::string t = seeds[rng() % seeds.size()];
    // One to eight changes per text. The loop stops once a text is empty, as a remainder by size 0
    // is undefined.
    for (int m = 0, n = 1 + rng() % 8; m < n && !t.empty(); ++m) {
      size_t at = rng() % t.size();
      // Overwrite one byte, cut up to nine, or insert a run of one to thirty equal ones. Long runs
      // of digits are what brings out overflow.
      switch (rng() % 3) {
        case 0: t[at] = noise[rng() % noise.size()]; break;
        case 1: t.erase(at, rng() % 10); break;
        default: t.insert(at, std::string(1 + rng() % 30, noise[rng() % noise.size()])); break;
      }
    }
    // Applied on odd rounds, after the changes, so that a text can end in the middle of a number
    // or a quote.
    if (round % 2) t = t.substr(0, t.size() / 2);  // truncated output
    // Gathers the texts the parsers return, to prove at the end of the round that they can be
    // written as JSON.
    json sink = json::array();
    for (const auto& name : power::profile_names(t)) sink.push_back(name);
    if (auto d = power::degraded_line(t)) sink.push_back(*d);
    // The threshold holds for damaged lines as well; a wrapped sum would most likely fall below
    // it.
    for (const auto& r : power::busy_interrupts(t)) EXPECT_GT(r.count, 1'000'000u);
    (void)power::swap_bytes_of(t);
    auto s = power::parse_scheduled(t);
    // The time is formatted for whatever number was read, including those far outside the
    // calendar.
    if (s.usec) (void)power::local_time_of_usec(*s.usec);
    sink.push_back(power::logind_property_value(t));
    sink.push_back(power::logind_call_value(t));
    // Infinity passes a plain "above zero" check but has no form in JSON, so both are asked for.
    if (auto v = power::parse_upower_temperature(t)) { EXPECT_TRUE(std::isfinite(*v) && *v > 0); }
    // Damaged bytes may be returned as they are, and the default mode of dump throws on invalid
    // UTF-8. With replacement these are tolerated, and other failures still show.
    EXPECT_NO_THROW((void)sink.dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

}  // namespace

namespace {

// The real gsettings over a compiled copy of the settings-daemon's power
// schema in a temporary folder, with the memory backend: the rows show
// gsettings' own text and no user setting is read or written.
TEST(PowerSettings, RealGsettingsOverACompiledSchemaCopy) {
  // Needs both programs: one compiles the schema, the other is the tool under test. A machine
  // without them skips the test and does not fail it.
  if (!core::exec::command_exists("gsettings") || !core::exec::command_exists("glib-compile-schemas"))
    GTEST_SKIP() << "gsettings or glib-compile-schemas not installed";
  zorq_test::TempDir schemas;
  // Holds the seven keys of this schema that the settings query reads, with defaults that differ
  // enough to reveal mixed-up rows. The enum names must be complete, as the compiler refuses a
  // default that is not among them.
  zorq_test::write_file(schemas.path / "org.gnome.settings-daemon.plugins.power.gschema.xml", R"(<schemalist>
  <enum id="org.gnome.settings-daemon.GsdPowerActionType">
    <value nick="blank" value="4"/><value nick="suspend" value="1"/><value nick="shutdown" value="2"/>
    <value nick="hibernate" value="3"/><value nick="interactive" value="5"/><value nick="nothing" value="0"/>
    <value nick="logout" value="6"/>
  </enum>
  <enum id="org.gnome.settings-daemon.GsdPowerButtonActionType">
    <value nick="nothing" value="0"/><value nick="suspend" value="1"/><value nick="hibernate" value="2"/>
    <value nick="interactive" value="3"/>
  </enum>
  <schema id="org.gnome.settings-daemon.plugins.power" path="/org/gnome/settings-daemon/plugins/power/">
    <key name="idle-dim" type="b"><default>true</default></key>
    <key name="sleep-inactive-ac-timeout" type="i"><default>0</default></key>
    <key name="sleep-inactive-ac-type" enum="org.gnome.settings-daemon.GsdPowerActionType">
      <default>'nothing'</default></key>
    <key name="sleep-inactive-battery-timeout" type="i"><default>900</default></key>
    <key name="sleep-inactive-battery-type" enum="org.gnome.settings-daemon.GsdPowerActionType">
      <default>'suspend'</default></key>
    <key name="power-saver-profile-on-low-battery" type="b"><default>true</default></key>
    <key name="power-button-action" enum="org.gnome.settings-daemon.GsdPowerButtonActionType">
      <default>'suspend'</default></key>
  </schema>
</schemalist>
)");
  // Leaves its compiled result in the same folder, which is where gsettings is pointed next.
  auto compiled = core::exec::run("glib-compile-schemas", {schemas.path.string()}, std::chrono::seconds(30));
  ASSERT_TRUE(compiled && compiled->code == 0) << (compiled ? compiled->err : "");
  // Child processes inherit the environment, so both variables must be set before the query starts
  // gsettings. They go back to their former state at the end of the test.
  zorq_test::ScopedEnv dir("GSETTINGS_SCHEMA_DIR", schemas.path.c_str());
  // This backend starts out empty in each process, so every answer is the schema's default.
  zorq_test::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  // The host has no runner of its own here, so the real programs are started. The root covers just
  // the files read from the tree.
  json d = power::settings_with_sample(core::Host{.root = pw_laptop()}, json::object()).value["data"];
  std::map<std::string, json> values;
  for (const auto& row : d["gnome"]) values[row["id"]] = row["value"];
  EXPECT_EQ(values["screen-blank-dim"], "true");
  // A signed integer is printed bare, where an unsigned one has its type in front, as in "uint32
  // 300". Code that reads these rows has to accept both.
  EXPECT_EQ(values["sleep-ac-timeout"], "0");
  EXPECT_EQ(values["sleep-ac-type"], "'nothing'");
  EXPECT_EQ(values["sleep-battery-timeout"], "900");
  EXPECT_EQ(values["sleep-battery-type"], "'suspend'");
  EXPECT_EQ(values["power-saver-low-battery"], "true");
  EXPECT_EQ(values["power-button"], "'suspend'");
  // The desktop's own schemas, where installed, answer with their defaults.
  auto direct = core::exec::run("gsettings", {"get", "org.gnome.desktop.session", "idle-delay"}, std::chrono::seconds(30));
  // Whether that schema is installed depends on the machine, so the tool is asked directly and the
  // row must agree: the same text without its newline, or null when the call fails.
  EXPECT_EQ(values["idle-delay"], direct && direct->code == 0 ? json(core::util::trim(direct->out)) : json());
}

}  // namespace
