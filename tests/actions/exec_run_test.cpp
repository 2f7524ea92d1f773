// Starting actions: the confirmation rule, and whole runs through the probe
// (task record, operation history, audit log and notes) in private folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "core/exec.hpp"
#include "exec_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Trimming works on the two ends and covers more than ASCII: the second case has U+00A0 before the
// phrase and U+3000 after it. Inside the phrase nothing is forgiven, so a doubled space, a space
// in "RE MOVE" or lower case fails. Missing text (nullopt) and empty text fail alike.
TEST(Confirmation, TrimmedTextMustEqualThePhrase) {
  struct Case {
    std::string phrase;
    std::optional<std::string> typed;
    bool ok;
  } cases[] = {
      {"REMOVE", " REMOVE\n", true},
      {"REMOVE", "\t\xC2\xA0REMOVE\xE3\x80\x80", true},
      {"REMOVE", "remove", false},
      {"REMOVE", "RE MOVE", false},
      {"REMOVE", std::nullopt, false},
      {"REMOVE", "", false},
      {"ERASE /dev/sdb", "ERASE /dev/sdb", true},
      {"ERASE /dev/sdb", "ERASE  /dev/sdb", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(actions::exec::confirmation_matches(c.phrase, c.typed), c.ok) << c.typed.value_or("(none)");
}

// What changed between the plan the user confirmed and a fresh one is named
// in one sentence; the same plan passes.
TEST(ConfirmedPlan, ChangesAreNamedInOneSentence) {
  const actions::Action remove = actions::AptRemove{.packages = {"systemd"}};
  actions::Plan base = actions::Plan::make("software", "Remove systemd", "s");
  base.risk = core::Risk::Medium;
  base.commands = {"[admin] apt-get remove -- systemd"};
  // Each change is applied to a fresh copy of base, so the cases cannot affect one another.
  auto with = [&](auto change) {
    actions::Plan p = base;
    change(p);
    return actions::exec::plan_digest(remove, p);
  };
  std::vector<std::string> many = {"systemd"};
  // Gives 38 names: systemd, which the confirmed plan also removes, and 37 new ones, hence "37
  // more packages".
  for (int i = 0; i < 37; ++i) many.push_back("dep" + std::to_string(i));
  const json confirmed = with([](actions::Plan& p) { p.removes = {"systemd"}; });
  // Counts are taken against the one package in confirmed: two names give 1 more, and the
  // untouched base has none, so 1 fewer. An equal count with another name, udev for systemd, is
  // reported by name instead.
  struct Case {
    json fresh;
    std::optional<std::string> why;
  } cases[] = {
      {confirmed, std::nullopt},
      {with([&](actions::Plan& p) { p.removes = many; }),
       "37 more packages would be removed"},
      {with([&](actions::Plan& p) { p.removes = {"systemd", "a"}; }), "1 more package would be removed"},
      {with([](actions::Plan&) {}), "1 fewer package would be removed"},
      {with([](actions::Plan& p) { p.removes = {"udev"}; }), "other packages would be removed (udev)"},
      {with([&](actions::Plan& p) {
         // Three differences at once are joined with commas, in the order removals, risk,
         // confirmation phrase. The commands stay those of base and are not mentioned.
         p.removes = many;
         p.risk = core::Risk::Critical;
         p.set_confirm("REMOVE");
       }),
       "37 more packages would be removed, the risk is now critical, it now asks you to type 'REMOVE'"},
      {with([](actions::Plan& p) {
         p.removes = {"systemd"};
         p.commands = {"[admin] apt-get purge -- systemd"};
       }),
       "the commands it runs are different"},
  };
  for (const auto& c : cases) {
    auto why = actions::exec::plan_change(confirmed, c.fresh);
    if (!c.why) {
      EXPECT_EQ(why, std::nullopt);
      continue;
    }
    EXPECT_EQ(why, "The plan changed since you confirmed it: " + *c.why + ". Review it again.");
  }
  // The same pid, started at another time: another process.
  actions::Plan p = base;
  // The plan is the same in both digests, so the start time in the action is the single
  // difference. The system reuses pids, which is why pid 7 alone cannot identify a process.
  const auto signal = [&](uint64_t start) {
    return actions::exec::plan_digest(actions::ProcessSignal{.pid = 7, .signal = actions::Signal::Term, .start_time = start}, p);
  };
  EXPECT_EQ(actions::exec::plan_change(signal(100), signal(250)),
            "The plan changed since you confirmed it: the process you chose is no longer running. Review it again.");
  // base removes nothing while confirmed removes systemd, so the new kind of action and the
  // missing package are both listed. Equal risk and commands add nothing.
  EXPECT_EQ(actions::exec::plan_change(confirmed, signal(100)),
            "The plan changed since you confirmed it: it is another action, 1 fewer package would be removed. Review "
            "it again.");
}

TEST(ConfirmedPlan, ADigestFromOutsideHasExactlyItsMembers) {
  // What plan_digest writes, read_digest must accept. The copies below each break this digest in
  // one place, so each error has one cause.
  const json good = actions::exec::plan_digest(actions::AptClean{}, actions::Plan::make("m", "t", "s"));
  ASSERT_TRUE(actions::exec::read_digest(good));
  json extra = good, missing = good, typed = good, inner = good;
  extra["runs_as"] = "root";
  missing.erase("removes");
  typed["risk"] = 3;
  // The braces make a JSON array holding the number 1: the member itself has the right type, and
  // the check has to look at its elements.
  inner["commands"] = {1};
  for (const auto& [v, why] : std::vector<std::pair<json, std::string>>{
           {extra, "unknown member \"runs_as\""},
           {missing, "member \"removes\" is missing"},
           {typed, "a member has the wrong type"},
           {inner, "\"commands\" holds something other than text"},
           {json::array(), "it is not an object"}}) {
    auto r = actions::exec::read_digest(v);
    ASSERT_FALSE(r) << v;
    EXPECT_EQ(r.error().message, "The confirmed plan cannot be read: " + why);
  }
}

// Each test gets its own home, configuration and data folders, so history, audit log and
// notifications start empty and exact lists can be compared.
struct RunFixture : ::testing::Test {
  zorq_test::TempDir tmp;
  fs::path home() const { return tmp.path / "home"; }
  fs::path d(const std::string& rel) const { return home() / "d" / rel; }
  void SetUp() override { fs::create_directories(home() / "d"); }
  // The probe and the query program get the same values; that is how a query finds what an earlier
  // probe run recorded.
  core::exec::EnvPairs env() const {
    return {{"HOME", home().string()},
            {"ZORQ_CONFIG_DIR", (tmp.path / "cfg").string()},
            {"ZORQ_DATA_DIR", (tmp.path / "data").string()}};
  }
  // A program that starts and exits with a nonzero code still gives a result, which the refusal
  // test needs for code 3. If it cannot start, the code is -1, so a caller's check of the exit
  // code fails too.
  core::exec::CommandOutput program(const std::string& path, const std::vector<std::string>& args) {
    std::string out, err;
    auto r = core::exec::run_streaming(path, args, env(), [&](std::string_view l) { out.append(l).push_back('\n'); },
                                       {}, false);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : core::exec::CommandOutput{"", "", -1};
  }
  core::exec::CommandOutput probe(const json& action, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"run", action.dump()};
    args.insert(args.end(), extra.begin(), extra.end());
    return program(ZORQ_ACTION_PROBE, args);
  }
  json query(const std::string& name, const json& args) {
    auto r = program(zorq_test::program(), {"--query", name, args.dump()});
    return json::parse(r.out);
  }
};

TEST_F(RunFixture, ARunIsVerifiedRecordedAndAudited) {
  auto r = probe({{"kind", "mkdir"}, {"path", d("new").string()}});
  ASSERT_EQ(r.code, 0) << r.err;
  json task = json::parse(r.out);
  EXPECT_EQ(task["status"], "success");
  EXPECT_EQ(task["progress"], 100);
  EXPECT_EQ(task["result"], json({{"output", json::object()},
                                  {"verification",
                                   {{"status", "verified"}, {"detail", "Folder created"}, {"after", {{"detail", "Folder created"}}}}}}));
  EXPECT_EQ(task["error"], nullptr);
  // With limit 1 the newest entry comes back; the equal id ties it to the run above.
  json entry = query("app.history", {{"limit", 1}})["data"][0];
  EXPECT_EQ(entry["id"], task["id"]);
  EXPECT_EQ(entry["module"], "files");
  EXPECT_EQ(entry["action"], "mkdir");
  EXPECT_EQ(entry["verification"], "verified: Folder created");
  EXPECT_EQ(entry["privileged"], false);
  EXPECT_EQ(entry["after"], json({{"detail", "Folder created"}}));
  // Newest first: the start was written before the outcome, so it sits at index 1.
  json audit = query("app.audit", {{"limit", 2}})["data"];
  EXPECT_EQ(audit[0]["event"], "operation");
  EXPECT_EQ(audit[1]["event"], "action_start");
  EXPECT_EQ(audit[1]["detail"]["action"], json({{"kind", "mkdir"}, {"path", d("new").string()}}));
  EXPECT_EQ(audit[1]["detail"]["risk"], "low");
}

// A run starts only when the plan made now is the one the user was shown.
TEST_F(RunFixture, AStartWhosePlanChangedSinceThePreviewIsRefused) {
  // preview and start run inside the test process here, not in a child, so env() does not reach
  // them and the variables have to be set in this process.
  zorq_test::ScopedEnv h("HOME", home().c_str());
  zorq_test::ScopedEnv c("ZORQ_CONFIG_DIR", (tmp.path / "cfg").c_str());
  zorq_test::ScopedEnv dd("ZORQ_DATA_DIR", (tmp.path / "data").c_str());
  const actions::Action make = actions::Mkdir{d("new").string()};
  auto shown = actions::exec::preview(make);
  ASSERT_TRUE(shown) << shown.error().message;
  // Plays the part of an outdated preview: the digest lists bash, while the fresh plan for a new
  // folder removes nothing, so the difference is 1 fewer package.
  json changed = actions::exec::plan_digest(make, *shown);
  changed["removes"] = {"bash"};
  auto refused = actions::exec::start(make, std::nullopt, &changed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, core::ErrorCode::InvalidInput);
  EXPECT_EQ(refused.error().message,
            "The plan changed since you confirmed it: 1 fewer package would be removed. Review it again.");
  EXPECT_FALSE(fs::exists(d("new")));
  const json same = actions::exec::plan_digest(make, *shown);
  // Apart from the extra member this digest matches the fresh plan, so the refusal comes from
  // reading it, not from comparing plans.
  json unknown = same;
  unknown["also"] = 1;
  auto unread = actions::exec::start(make, std::nullopt, &unknown);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().message, "The confirmed plan cannot be read: unknown member \"also\"");
  EXPECT_FALSE(fs::exists(d("new")));
}

TEST_F(RunFixture, ConfirmationFailuresPartialsAndCancellation) {
  zorq_test::write_file(d("f"), "x");
  json del = {{"kind", "file_delete"}, {"paths", {d("f").string()}}};
  // Lower case does not match DELETE. The empty audit list below shows that the refusal comes
  // before the first record, action_start.
  auto refused = probe(del, {"delete"});
  EXPECT_EQ(refused.code, 3);
  EXPECT_EQ(query("app.audit", {{"limit", 5}})["data"], json::array());
  auto done = probe(del, {" DELETE\n"});
  ASSERT_EQ(done.code, 0);
  EXPECT_EQ(json::parse(done.out)["result"]["verification"]["detail"], "1 item removed");
  EXPECT_FALSE(fs::exists(d("f")));

  // Replacing txt with md turns a.txt into a.md, which is free, and b.txt into b.md, which already
  // exists. One rename of two can be done, so the run ends as partial and its progress stays at
  // 99.
  zorq_test::write_file(d("a.txt"), "a");
  zorq_test::write_file(d("b.txt"), "b");
  zorq_test::write_file(d("b.md"), "m");
  auto partial = json::parse(probe({{"kind", "bulk_rename"},
                                    {"paths", {d("a.txt").string(), d("b.txt").string()}},
                                    {"find", "txt"},
                                    {"replace", "md"}})
                                 .out);
  EXPECT_EQ(partial["status"], "partial");
  EXPECT_EQ(partial["progress"], 99);
  auto notes = query("alerts.list", json::object())["data"]["notifications"];
  EXPECT_EQ(notes, json::array());

  // g is a regular file, so no folder can be made below it. Unlike a refused confirmation, this
  // counts as a run: it gets a history entry, with the verification marked as not run, and a
  // notification.
  zorq_test::write_file(d("g"), "file");
  auto failed = json::parse(probe({{"kind", "mkdir"}, {"path", d("g/new").string()}}).out);
  EXPECT_EQ(failed["status"], "failed");
  json entry = query("app.history", {{"limit", 1}})["data"][0];
  EXPECT_EQ(entry["error"], "Not a directory ");
  EXPECT_EQ(entry["verification"], "not run");
  notes = query("alerts.list", json::object())["data"]["notifications"];
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["title"], "Operation failed: Create folder");

  // Enough data that compressing it outlasts the cancellation.
  {
    // Random bytes hardly compress, which keeps the archiver busy; the fixed seed gives the same
    // data on each run.
    std::mt19937_64 rng(7);
    std::string bytes(128u << 20, '\0');
    // Fills eight bytes per round. 128 MiB is a multiple of 8, so the bound keeps memcpy inside
    // the string and still leaves no unfilled tail.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(&bytes[i], &v, 8);
    }
    zorq_test::write_file(d("big.bin"), bytes);
  }
  auto cancelled = json::parse(probe({{"kind", "archive_create"},
                                      {"sources", {d("big.bin").string()}},
                                      {"dest", d("big.tar.gz").string()},
                                      {"format", "tar.gz"}},
                                     {"--cancel-after", "0.2"})
                                   .out);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["error"], json({{"code", "cancelled"}, {"message", "Operation cancelled"}}));
  EXPECT_EQ(query("app.history", {{"limit", 1}})["data"][0]["error"], "Operation cancelled ");
}

TEST_F(RunFixture, PrivilegedPlansRunInTheHelperAndAreRecordedHere) {
  // Has to come before the mounts below, one of which covers the system folder /usr/local/sbin.
  ZQ_IN_PRIVATE_NAMESPACE();
  // The helper is looked for beside the probe: a private copy of the probe
  // gets an (empty) helper beside it; pkexec is a fake speaking the protocol.
  const fs::path bin = tmp.path / "bin";
  fs::create_directories(bin);
  zorq_exec_test::mount_tmpfs(bin);
  fs::copy_file(ZORQ_ACTION_PROBE, bin / "zorq-action-probe");
  zorq_test::write_file(bin / "zorq-helper", "");
  zorq_exec_test::mount_tmpfs("/usr/local/sbin");
  // The fake saves its arguments and one line of standard input before it looks for the refuse
  // file. Without that file it prints a progress line, a log line and an @@R line whose JSON
  // carries the result, the state before and the verification; with it, it exits with 126.
  zorq_exec_test::make_script(
      "/usr/local/sbin", "pkexec",
      "echo \"$*\" > /usr/local/sbin/args; read line; echo \"$line\" > /usr/local/sbin/action\n"
      "[ -f /usr/local/sbin/refuse ] && exit 126\n"
      "echo '@@C0'; echo '@@P 50 Cleaning'; echo '@@L cleaned'\n"
      "echo '@@R {\"result\":{\"freed\":1},\"before\":{\"bytes\":5},\"verification\":"
      "{\"status\":\"verified\",\"detail\":\"Freed 5 B\",\"after\":{\"bytes\":0}}}'");
  // Starts the copied probe, not ZORQ_ACTION_PROBE, so the lookup beside the program finds the
  // helper in bin.
  auto run = [&] {
    auto r = program((bin / "zorq-action-probe").string(), {"run", R"({"kind":"apt_clean"})"});
    return json::parse(r.out);
  };
  json task = run();
  EXPECT_EQ(task["status"], "success");
  EXPECT_EQ(task["log"], json::array({"cleaned"}));
  EXPECT_EQ(task["result"]["output"], json({{"freed", 1}}));
  EXPECT_EQ(task["result"]["verification"]["detail"], "Freed 5 B");
  // The command line holds just the helper's path and the word exec; the action and the plan
  // travel through standard input as one JSON line.
  EXPECT_EQ(zorq_test::read_file("/usr/local/sbin/args"), (bin / "zorq-helper").string() + " exec\n");
  json sent = json::parse(zorq_test::read_file("/usr/local/sbin/action"));
  EXPECT_EQ(sent["action"], json({{"kind", "apt_clean"}}));
  EXPECT_EQ(sent["plan"]["kind"], "apt_clean");
  EXPECT_EQ(sent["plan"]["risk"], "low");
  EXPECT_EQ(sent["confirm"], nullptr);
  json entry = query("app.history", {{"limit", 1}})["data"][0];
  EXPECT_EQ(entry["privileged"], true);
  // Both states come from the @@R line, so what the privileged side measured ends up in the user's
  // own history.
  EXPECT_EQ(entry["before"], json({{"bytes", 5}}));
  EXPECT_EQ(entry["after"], json({{"bytes", 0}}));
  EXPECT_EQ(query("alerts.list", json::object())["data"]["notifications"][0]["title"],
            "Completed: Clean APT package cache");

  // From here on the script exits with 126 before it prints a protocol line, as pkexec does when
  // the user dismisses the dialog; the task has to report that as permission_denied.
  zorq_test::write_file("/usr/local/sbin/refuse", "");
  json refused = run();
  EXPECT_EQ(refused["status"], "failed");
  EXPECT_EQ(refused["error"],
            json({{"code", "permission_denied"}, {"message", "Administrator authentication was cancelled or not authorized"}}));
  EXPECT_EQ(query("app.history", {{"limit", 1}})["data"][0]["verification"], "not run");
}

}  // namespace
