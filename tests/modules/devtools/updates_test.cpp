// The tool update checks: the rows from each updater's output, and the
// updaters found in per-user folders or missing.
#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "core/util/folders.hpp"
#include "modules/devtools/updates.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"
#include "support/notifications.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// Writes a shell script as an updater at a path of the test's choosing. The owner's execute
// permission is needed, since a plain written file could not be started. Tools on the fake system
// path go through FakeTools instead.
void devupd_exe(const fs::path& p, const std::string& body) {
  zorq_test::write_file(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
}
}  // namespace

TEST(DevtoolsUpdates, RowsFromOutputs) {
  // An arbitrary value: the snap row must hand it on unchanged, whatever its shape.
  const json snap = {{"x", 1}};
  // The outputs stand in the order rustup, npm, pipx. A tool without output (nullopt) loses its
  // row, while one that printed nothing keeps it with an empty value: "" for rustup, null for npm
  // and an empty list for pipx. The snap row is present in each case and comes last.
  struct Case {
    const char* what;
    devtools::UpdateOutputs out;
    json checks;
  } cases[] = {
      {"none", {}, {{{"tool", "Snap-packaged developer tools"}, {"refreshes", snap}}}},
      {"all",
       {"\n stable-x86_64 - Up to date : 1.80.0\n\n", R"({"typescript":{"current":"5.3.3","latest":"5.4.0"}})",
        "black 24.1.0\nhttpie 3.2.2\nruff 0.3.0\n"},
       {{{"tool", "Rust toolchains"}, {"output", "stable-x86_64 - Up to date : 1.80.0"}},
        {{"tool", "npm global packages"}, {"outdated", {{"typescript", {{"current", "5.3.3"}, {"latest", "5.4.0"}}}}}},
        {{"tool", "pipx"}, {"installed", {"black 24.1.0", "httpie 3.2.2", "ruff 0.3.0"}}},
        {{"tool", "Snap-packaged developer tools"}, {"refreshes", snap}}}},
      {"empty outputs",
       {"", "", ""},
       {{{"tool", "Rust toolchains"}, {"output", ""}},
        {{"tool", "npm global packages"}, {"outdated", nullptr}},
        {{"tool", "pipx"}, {"installed", json::array()}},
        {{"tool", "Snap-packaged developer tools"}, {"refreshes", snap}}}},
      {"npm not JSON",
       {std::nullopt, "npm ERR! code E404\n{", std::nullopt},
       {{{"tool", "npm global packages"}, {"outdated", nullptr}},
        {{"tool", "Snap-packaged developer tools"}, {"refreshes", snap}}}},
  };
  // Each output is treated differently: rustup's text is trimmed at both ends, npm's is parsed as
  // JSON and becomes null if that fails, and pipx's is split into one entry per line.
  for (const auto& c : cases) EXPECT_EQ(devtools::update_checks(c.out, snap), c.checks) << c.what;
}

TEST(DevtoolsUpdates, UpdatersFoundInUserFolders) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  // nvm sets this variable to the folder of its active Node.js, so it is cleared to keep the
  // machine's own npm out of the search.
  zorq_test::ScopedEnv n("NVM_BIN", nullptr);
  zorq_test::FakeTools sys{zorq_test::FakeTools::Reach::Host};
  // No updater exists yet, neither on the fake path nor in the temporary home, so only the snap
  // row is left.
  auto only_snap = devtools::updates(sys.host(root.path)).value;
  EXPECT_EQ(only_snap["_availability"]["status"], "available");
  ASSERT_EQ(only_snap["data"]["checks"].size(), 1u);
  EXPECT_EQ(only_snap["data"]["checks"][0]["tool"], "Snap-packaged developer tools");
  EXPECT_EQ(only_snap["data"]["note"],
            "Tool updates are performed with each tool's own updater (rustup update, npm -g update, nvm install) or "
            "via Software/Updates for APT/Snap packages.");

  // rustup only in ~/.cargo/bin, npm ending 1 with its outdated list, pipx on the system path.
  devupd_exe(home.path / ".cargo/bin/rustup", "[ \"$1\" = check ] && echo 'stable - Update available'\nexit 100\n");
  // The list goes to stdout and the warning to stderr. If the two were mixed the text would no
  // longer parse and outdated would be null. Exit code 1 is accepted here because npm uses it to
  // say that something is outdated.
  sys.add("npm", "echo '{\"eslint\":{\"current\":\"8.0.0\"}}'\necho 'npm warn' >&2\nexit 1\n");
  sys.prints("pipx", "");
  auto checks = devtools::updates(sys.host(root.path)).value["data"]["checks"];
  ASSERT_EQ(checks.size(), 4u) << checks.dump();
  // The script prints only when its first argument is "check", so this text also shows that the
  // right subcommand ran. Its exit code 100 counts as an answer.
  EXPECT_EQ(checks[0], (json{{"tool", "Rust toolchains"}, {"output", "stable - Update available"}}));
  EXPECT_EQ(checks[1]["outdated"], (json{{"eslint", {{"current", "8.0.0"}}}}));
  EXPECT_EQ(checks[2], (json{{"tool", "pipx"}, {"installed", json::array()}}));
  EXPECT_NE(sys.calls().find("npm outdated -g --json"), std::string::npos);
  EXPECT_NE(sys.calls().find("pipx list --short"), std::string::npos);

  // Past the codes that carry findings, a tool's output is no finding.
  devupd_exe(home.path / ".cargo/bin/rustup", "echo 'stable - Update available'\nexit 1\n");
  // Accepted codes differ by tool: npm's 1 passed above but 2 does not, and rustup's 100 passed
  // but 1 does not. The output is as good as before, so the code alone decides.
  sys.add("npm", "echo '{\"eslint\":{\"current\":\"8.0.0\"}}'\nexit 2\n");
  sys.prints("pipx", "black\n", 1);
  checks = devtools::updates(sys.host(root.path)).value["data"]["checks"];
  // All three rows disappear, and a failed tool leaves no row with a null value behind.
  ASSERT_EQ(checks.size(), 1u) << checks.dump();
  EXPECT_EQ(checks[0]["tool"], "Snap-packaged developer tools");
}

// Every update check reaches the internet: under local-only none of the
// tools runs and the reply says why.
TEST(DevtoolsUpdates, LocalOnlyRunsNothing) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::FakeTools sys{zorq_test::FakeTools::Reach::Host};
  sys.prints("npm", "{}");
  sys.prints("pipx", "");
  devupd_exe(home.path / ".cargo/bin/rustup", "echo stable\n");
  const fs::path settings = core::util::config_dir() / "settings.json";
  zorq_test::write_file(settings, R"({"local_only": true})");
  // Preferences are cached, so the new file has no effect until the cache is dropped.
  app::drop_cached_prefs();
  const json reply = devtools::updates(sys.host(root.path)).value;
  // The setting is undone before anything is checked, so that neither the second half of this test
  // nor a later one runs in local-only mode.
  fs::remove(settings);
  app::drop_cached_prefs();

  EXPECT_EQ(reply["_availability"]["status"], "unsupported");
  EXPECT_EQ(reply["_availability"]["reason"],
            "Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.");
  // Data is null here, not an empty list of checks, so a caller can tell "not asked" from "nothing
  // found".
  EXPECT_TRUE(reply["data"].is_null());
  EXPECT_EQ(sys.calls(), "");

  // Off again, the same tools are asked.
  const json checks = devtools::updates(sys.host(root.path)).value["data"]["checks"];
  EXPECT_NE(sys.calls().find("npm outdated -g --json"), std::string::npos);
  // Rustup, npm, pipx and snap each give a row again, which shows the tools were there to be run
  // all along.
  EXPECT_EQ(checks.size(), 4u) << checks.dump();
}

// Each check reaches the window as soon as it has answered, before the slower
// one after it ends; a tool that is missing counts as done without a row, and
// the rows told are the reply's, in its order.
TEST(DevtoolsUpdates, EachCheckIsToldAsItAnswers) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::ScopedEnv n("NVM_BIN", nullptr);
  zorq_test::FakeTools sys{zorq_test::FakeTools::Reach::Host};
  // The fake npm loops until this file exists, which lets the test decide when npm answers instead
  // of relying on timing.
  const fs::path gate = sys.dir.path / "gate";
  sys.add("npm", "while [ ! -e '" + gate.string() + "' ]; do sleep 0.02; done\necho '{}'\n");
  sys.prints("pipx", "black 24.1.0\n");
  // Clears what earlier tests sent, so that the event counts below belong to this run alone.
  notif_test::reset_bridges();
  // Picks the progress events out of everything sent so far and parses them. It reads the list
  // anew on each call, so it can be used for polling.
  auto told = [] {
    std::vector<json> out;
    for (const auto& [event, payload] : notif_test::seen().events)
      if (event == devtools::kProgressEvent) out.push_back(json::parse(payload));
    return out;
  };
  // The call blocks until npm ends, so it needs a thread of its own. With a deferred launch
  // nothing would start before get(), and no event could arrive while the gate is closed.
  auto reply = std::async(std::launch::async, [&] { return devtools::updates(sys.host(root.path)).value; });
  // rustup, missing, is told while npm is still held.
  const bool told_before = zorq_test::eventually([&] { return !told().empty(); }, std::chrono::seconds(20));
  // Counted before the gate opens. The one event is rustup's: pipx answers at once but comes after
  // npm, so it is not told yet.
  const size_t while_held = told().size();
  // Opened before any check, because the future waits for the call in its destructor and leaving
  // the test with npm still held could block there.
  zorq_test::write_file(gate, "");
  EXPECT_TRUE(told_before);
  EXPECT_EQ(while_held, 1u);
  const json checks = reply.get()["data"]["checks"];
  const std::vector<json> events = told();
  ASSERT_EQ(events.size(), 4u);
  json rows = json::array();
  for (size_t i = 0; i < events.size(); ++i) {
    // The count runs from 1 to 4 against a fixed total of 4, so a missing tool still moves the
    // progress forward.
    EXPECT_EQ(events[i]["done"], i + 1);
    EXPECT_EQ(events[i]["total"], 4);
    // An event without a check stands for a missing tool. Four events therefore give three rows,
    // which must equal the reply's.
    if (events[i].contains("check")) rows.push_back(events[i]["check"]);
  }
  EXPECT_FALSE(events[0].contains("check"));
  EXPECT_EQ(rows, checks);
  ASSERT_EQ(checks.size(), 3u) << checks.dump();
  EXPECT_EQ(checks[0]["tool"], "npm global packages");
  EXPECT_EQ(checks[1]["tool"], "pipx");
}
