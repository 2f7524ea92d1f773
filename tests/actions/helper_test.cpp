// The real zorq-helper as a whole program: its refusals, its answer to bad
// action lines, and read-only or temporary-file runs as root.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <signal.h>

#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/exec.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHpUsage = "usage: zorq-helper exec  (action JSON on stdin; must be run via pkexec)\n";
const std::string kHpNotRoot = "zorq-helper must run as root via pkexec\n";

core::exec::CommandOutput hp_run(const std::vector<std::string>& args, std::string_view input) {
  auto r = core::exec::run_input(ZORQ_HELPER, args, input, 20s);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return r ? *r : core::exec::CommandOutput{};
}

// The protocol lines of one run; each must be one of the five shapes.
std::vector<std::string> hp_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (auto l : core::util::split_lines(out)) {
    std::string s(l);
    EXPECT_TRUE(s.starts_with("@@P ") || s.starts_with("@@L ") || s.starts_with("@@R ") || s.starts_with("@@E ") ||
                s == "@@C1" || s == "@@C0")
        << s;
    lines.push_back(s);
  }
  EXPECT_TRUE(out.empty() || out.back() == '\n');
  return lines;
}

nlohmann::json hp_last(const std::vector<std::string>& lines, std::string_view tag) {
  if (lines.empty() || !lines.back().starts_with(tag)) {
    ADD_FAILURE() << "last line is not " << tag << ": " << (lines.empty() ? "(none)" : lines.back());
    return nullptr;
  }
  return nlohmann::json::parse(lines.back().substr(4));
}

bool hp_root() { return ::geteuid() == 0; }

// What the window sends for `action`: the action, the digest of its plan as
// planned here (a stand-in when the planner refuses, so the helper's own
// refusal is what answers) and the typed text.
std::string hp_request(const nlohmann::json& action, std::optional<std::string> confirm = std::nullopt) {
  nlohmann::json digest = {{"kind", action.value("kind", "")}, {"arguments", nlohmann::json::object()},
                           {"risk", "low"}, {"confirm_phrase", nullptr}, {"removes", nlohmann::json::array()},
                           {"commands", nlohmann::json::array()}};
  if (auto a = actions::Action::deserialize(action))
    if (auto p = actions::plan::plan(*a)) digest = actions::exec::plan_digest(*a, *p);
  return nlohmann::json{{"action", action}, {"plan", digest}, {"confirm", confirm ? nlohmann::json(*confirm) : nullptr}}
             .dump() +
         "\n";
}

TEST(HelperProgram, UsageForAnyFirstArgumentButExec) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"EXEC"}, {"execx"}, {"exe"}, {""}, {"--", "exec"}}) {
    auto r = hp_run(args, "{\"kind\":\"apt_clean\"}\n");
    EXPECT_EQ(r.code, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kHpUsage);
  }
}

TEST(HelperProgram, RefusesWithoutRootOrWithoutACallerAccount) {
  if (!hp_root()) GTEST_SKIP() << "needs root to tell the caller checks apart";
  struct Case {
    const char* uid;  // nullptr: unset
  } cases[] = {{nullptr}, {""}, {"abc"}, {"-1"}, {"0x0"}, {"4294967294"}, {"99999999999"}};
  for (auto c : cases) {
    zorq_test::ScopedEnv env("PKEXEC_UID", c.uid);
    auto r = hp_run({"exec"}, "{\"kind\":\"apt_clean\"}\n");
    EXPECT_EQ(r.code, 3) << (c.uid ? c.uid : "(unset)");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kHpNotRoot);
  }
  zorq_test::ScopedEnv env("PKEXEC_UID", "0");
  auto r = zorq_test::run_as_account(ZORQ_HELPER, {"exec"}, {.input = "", .limit = 20s});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 3);
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, kHpNotRoot);
}

// Any first line that is not an action: one error line of invalid_input and
// an exit, whatever the bytes.
TEST(HelperProgram, BadFirstLinesEndWithOneInvalidInputError) {
  if (!hp_root()) GTEST_SKIP() << "the helper reads its input only as root";
  zorq_test::ScopedEnv env("PKEXEC_UID", "0");
  std::vector<std::string> inputs = {
      "",
      "\n",
      "{\"kind\":\"apt_clean\"}",  // no line end
      "not json\n",
      "\xff\xfe{\"kind\":\"apt_clean\"}\n",
      "{\"kind\":\"no_such_kind\"}\n",
      "{\"kind\":\"mkdir\"}\n",
      "{\"kind\":\"mkdir\",\"path\":\"/tmp/x\",\"path\":\"/tmp/y\"}\n",
      "[]\n",
      std::string((1u << 20) + 10, 'a') + "\n",
      "{\"kind\":\"mkdir\",\"path\":\"" + std::string(1u << 20, 'a') + "\"}\n",
  };
  std::mt19937 rng(20);
  for (int i = 0; i < 40; ++i) {
    std::string s(rng() % 200, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    std::erase(s, '\n');
    if (i % 2) s = "{\"kind\":\"" + s;
    inputs.push_back(s + (i % 3 ? "\n" : ""));
  }
  for (const auto& in : inputs) {
    auto r = hp_run({"exec"}, in);
    auto lines = hp_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << in.substr(0, 80);
    auto e = hp_last(lines, "@@E ");
    EXPECT_EQ(e.value("code", ""), "invalid_input") << in.substr(0, 80);
    EXPECT_TRUE(e["message"].is_string());
    EXPECT_EQ(r.code, 1);
  }
}

TEST(HelperProgram, RefusesPlansThatNeedNoAdministrator) {
  if (!hp_root()) GTEST_SKIP() << "the helper plans only as root";
  zorq_test::ScopedEnv env("PKEXEC_UID", "0");
  zorq_test::TempDir dir;
  fs::path made = dir.path / "new";
  auto r = hp_run({"exec", "ignored"}, hp_request({{"kind", "mkdir"}, {"path", made.string()}}));
  EXPECT_EQ(r.out, "@@E {\"code\":\"protected\",\"message\":\"This action does not need administrator rights\"}\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(made));

  // What the planner refuses is refused here too: a link handed to chown.
  fs::create_symlink("/etc/shadow", dir.path / "l");
  struct stat before {};
  ASSERT_EQ(::stat("/etc/shadow", &before), 0);
  r = hp_run({"exec"}, hp_request({{"kind", "chown"},
                                   {"path", (dir.path / "l").string()},
                                   {"owner", "nobody"},
                                   {"group", nullptr},
                                   {"recursive", false}}));
  auto lines = hp_lines(r.out);
  EXPECT_EQ(hp_last(lines, "@@E ").value("code", ""), "protected");
  struct stat after {};
  ASSERT_EQ(::stat("/etc/shadow", &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
}

// A system cleanup line must bring the user's exclusions and retention;
// without them (or with a bad one) nothing is planned or deleted.
TEST(HelperProgram, SystemCleanupLineWithoutTheUsersSettingsIsRefused) {
  if (!hp_root()) GTEST_SKIP() << "the helper reads its input only as root";
  zorq_test::ScopedEnv env("PKEXEC_UID", "0");
  // A user-group category: were the check gone, the planner would still
  // refuse it, so this test can never clean the machine.
  const nlohmann::json base = {{"kind", "cleanup_system"}, {"categories", {"thumbnails"}}};
  std::vector<nlohmann::json> lines = {base, base, base, base};
  lines[1]["exclusions"] = nlohmann::json::array();
  lines[2]["log_retention_days"] = 30;
  lines[3]["exclusions"] = {"var/crash"};
  lines[3]["log_retention_days"] = 30;
  for (const auto& line : lines) {
    auto r = hp_run({"exec"}, hp_request(line));
    auto out = hp_lines(r.out);
    ASSERT_EQ(out.size(), 1u) << line;
    auto e = hp_last(out, "@@E ");
    EXPECT_EQ(e.value("code", ""), "invalid_input") << line;
    EXPECT_EQ(e.value("message", "").find("Category"), std::string::npos) << e;
    EXPECT_EQ(r.code, 1);
  }
}

TEST(HelperProgram, RunsAPrivilegedPlanOnATemporaryFileAndVerifies) {
  if (!hp_root()) GTEST_SKIP() << "changing an owner needs root";
  zorq_test::ScopedEnv env("PKEXEC_UID", "0");
  zorq_test::TempDir dir;
  fs::path f = dir.path / "f";
  zorq_test::write_file(f, "x");
  auto r = hp_run({"exec"}, hp_request({{"kind", "chown"},
                                        {"path", f.string()},
                                        {"owner", "nobody"},
                                        {"group", nullptr},
                                        {"recursive", false}}));
  auto lines = hp_lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("@@P ")) << "the first line tells the caller authentication succeeded";
  auto outcome = hp_last(lines, "@@R ");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(outcome["verification"]["status"], "verified");
  EXPECT_EQ(outcome["verification"]["detail"], "Owner is nobody");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  int results = 0;
  for (const auto& l : lines) {
    results += l.starts_with("@@R ") || l.starts_with("@@E ");
    if (l.starts_with("@@P ")) {
      double pct = std::stod(l.substr(4));
      EXPECT_GE(pct, 0);
      EXPECT_LE(pct, 100);
    }
  }
  EXPECT_EQ(results, 1);
}

}  // namespace

namespace {

// A read through the helper: protocol lines only, no hash, and nothing
// written to the folders the environment names.
TEST(HelperProgram, PasswordAgingReadsWithoutHashesOrFiles) {
  if (!hp_root()) GTEST_SKIP() << "reading /etc/shadow needs root";
  zorq_test::TempDir home;
  zorq_test::ScopedEnv uid("PKEXEC_UID", "0");
  zorq_test::ScopedEnv h("HOME", (home.path / "home").c_str());
  zorq_test::ScopedEnv c("ZORQ_CONFIG_DIR", (home.path / "config").c_str());
  zorq_test::ScopedEnv d("ZORQ_DATA_DIR", (home.path / "data").c_str());
  auto r = hp_run({"exec"}, hp_request({{"kind", "privileged_read"}, {"what", "password_aging"}, {"arg", nullptr}}));
  auto lines = hp_lines(r.out);
  auto outcome = hp_last(lines, "@@R ");
  EXPECT_EQ(r.code, 0);
  ASSERT_TRUE(outcome["result"]["data"].is_array());
  EXPECT_EQ(outcome["verification"]["detail"], "Data read successfully");
  EXPECT_EQ(r.out.find("$6$"), std::string::npos);
  EXPECT_EQ(r.out.find("$y$"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(home.path)) << "the helper writes no file";
}

// Under pkexec the effective user is root; the caller's account answers.
TEST(HelperCaller, HomeUserAndIdAreTheCallers) {
  EXPECT_EXIT(
      {
        bool ok = core::util::act_for_account(65534) && core::util::user_id() == 65534 &&
                  core::util::current_user() == "nobody" && core::util::home_dir() != "/root";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(core::util::act_for_account(4294967294u) ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Account executors through the real helper, only inside a private mount
// namespace: fake useradd/userdel in /usr/local/sbin, a fake bind-mounted
// over /usr/sbin/chpasswd, and copies of the account files.
TEST(HelperProgram, AccountExecutorsAgainstFakesInAPrivateNamespace) {
  if (!hp_root()) GTEST_SKIP() << "needs root for a mount namespace";
  zorq_test::TempDir w;
  const std::string d = w.path.string();
  zorq_test::write_file(w.path / "run.sh", R"(set -e
D=$1
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs tmpfs /usr/local/sbin
for t in useradd userdel; do
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" > %s/%s.args\n' "$D" "$t" > /usr/local/sbin/$t
  chmod 755 /usr/local/sbin/$t
done
printf '#!/bin/sh\ncat > %s/chpasswd.in\n' "$D" > $D/chpasswd
chmod 755 $D/chpasswd
mount --bind $D/chpasswd /usr/sbin/chpasswd
for f in passwd group shadow; do cp /etc/$f $D/$f; mount --bind $D/$f /etc/$f; done
echo NS-OK
PKEXEC_UID=0 $2 exec < $D/create.json > $D/create.out || true
PKEXEC_UID=0 $2 exec < $D/delete.json > $D/delete.out || true
)");
  zorq_test::write_file(w.path / "create.json",
                        hp_request(nlohmann::json::parse(
                            R"({"kind":"user_create","name":"zqtest","full_name":"Zq Test","admin":true,"password":"s3cret-pw-42"})")));
  zorq_test::write_file(w.path / "delete.json",
                        hp_request(nlohmann::json::parse(R"({"kind":"user_delete","name":"zqtest","remove_home":true})")));
  auto r = core::exec::run("unshare", {"-m", "sh", (w.path / "run.sh").string(), d, ZORQ_HELPER}, 30s);
  if (!r || r->out.find("NS-OK") == std::string::npos) {
    if (std::getenv("CI")) FAIL() << "no private mount namespace: " << (r ? r->err : r.error().text());
    GTEST_SKIP() << "no private mount namespace";
  }
  ASSERT_EQ(r->code, 0) << r->err;
  auto create = hp_lines(zorq_test::read_file(w.path / "create.out"));
  ASSERT_FALSE(create.empty());
  // The planner sees no account "zqtest", so the run reaches the executor.
  EXPECT_TRUE(create.back().starts_with("@@R ")) << create.back();
  EXPECT_EQ(zorq_test::read_file(w.path / "useradd.args"), "-m\n-s\n/bin/bash\n-c\nZq Test\n-G\nsudo\n--\nzqtest\n");
  EXPECT_EQ(zorq_test::read_file(w.path / "chpasswd.in"), "zqtest:s3cret-pw-42\n");
  EXPECT_EQ(zorq_test::read_file(w.path / "create.out").find("s3cret"), std::string::npos);
  // The fake made no account, so the planner refuses to delete one.
  auto del = hp_lines(zorq_test::read_file(w.path / "delete.out"));
  ASSERT_FALSE(del.empty());
  EXPECT_TRUE(del.back().starts_with("@@E ")) << del.back();
  EXPECT_FALSE(fs::exists(w.path / "userdel.args"));
}

}  // namespace

namespace {

// The helper runs only the plan the user confirmed: it plans again as root
// and refuses a plan that changed, a phrase not typed, a request without the
// confirmed plan, and anything it does not know in what it is sent. The
// target is a process of another user, so the plan needs administrator
// rights and, for SIGKILL, the phrase KILL.
TEST(HelperProgram, RunsOnlyThePlanTheUserConfirmed) {
  if (!hp_root()) GTEST_SKIP() << "the helper plans only as root";
  zorq_test::ScopedEnv env("PKEXEC_UID", "0");
  core::exec::Child sleeper;
  auto setpriv = core::exec::find_program("setpriv");
  if (!setpriv) GTEST_SKIP() << "setpriv is not installed";
  std::vector<std::string> sleep = zorq_test::as_account(zorq_test::unused_uid());
  sleep.insert(sleep.end(), {"sleep", "60"});
  ASSERT_EQ(sleeper.start(sleep.front(), {sleep.begin() + 1, sleep.end()}, {}), 0);
  const auto pid = static_cast<uint32_t>(sleeper.pid());
  // setpriv becomes sleep in place: wait until the process is the sleeper.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (core::util::read_trimmed(fmt::format("/proc/{}/comm", pid)).value_or("") != "sleep" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  actions::Action action = actions::ProcessSignal{.pid = pid, .signal = actions::Signal::Kill};
  actions::exec::pin_process(action);
  const nlohmann::json value = action.to_value();
  auto plan = actions::plan::plan(action);
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_TRUE(plan->privileged);
  ASSERT_EQ(plan->confirm_phrase, "KILL");
  const nlohmann::json digest = actions::exec::plan_digest(action, *plan);
  auto alive = [&] {
    auto ended = sleeper.try_wait();
    return ended && !*ended;
  };

  nlohmann::json riskier = digest, fewer = digest, extra_member = value;
  riskier["risk"] = "medium";
  fewer["removes"] = {"a", "b"};
  extra_member["also"] = 1;
  auto line = [](nlohmann::json v) { return v.dump() + "\n"; };
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {line({{"action", value}, {"confirm", "KILL"}}), "The plan to run was not confirmed. Review it again."},
      {line({{"action", value}, {"plan", nullptr}, {"confirm", "KILL"}}),
       "The plan to run was not confirmed. Review it again."},
      {line({{"action", value}, {"plan", digest}, {"confirm", nullptr}}), "Type 'KILL' to confirm this operation"},
      {line({{"action", value}, {"plan", digest}, {"confirm", "kill"}}), "Type 'KILL' to confirm this operation"},
      {line({{"action", value}, {"plan", riskier}, {"confirm", "KILL"}}),
       "The plan changed since you confirmed it: the risk is now high. Review it again."},
      {line({{"action", value}, {"plan", fewer}, {"confirm", "KILL"}}),
       "The plan changed since you confirmed it: 2 fewer packages would be removed. Review it again."},
      {line({{"action", value}, {"plan", digest}, {"confirm", "KILL"}, {"force", true}}),
       "Unknown member \"force\" in the request"},
      {line({{"action", extra_member}, {"plan", digest}, {"confirm", "KILL"}}),
       "Unknown member \"also\" in the action"},
      // The action alone, as sent before plans were confirmed.
      {line(value), "The plan to run was not confirmed. Review it again."},
  };
  for (const auto& c : cases) {
    auto r = hp_run({"exec"}, c.line);
    auto lines = hp_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << c.line;
    auto e = hp_last(lines, "@@E ");
    EXPECT_EQ(e.value("code", ""), "invalid_input") << c.line;
    EXPECT_EQ(e.value("message", ""), c.message) << c.line;
    EXPECT_TRUE(alive()) << c.line;
  }

  // The plan as confirmed, with its phrase typed: the process is killed.
  auto r = hp_run({"exec"}, line({{"action", value}, {"plan", digest}, {"confirm", " KILL\n"}}));
  auto lines = hp_lines(r.out);
  auto outcome = hp_last(lines, "@@R ");
  EXPECT_EQ(outcome["result"], nlohmann::json({{"signalled", pid}}));
  for (auto ended = sleeper.try_wait(); ended && !*ended; ended = sleeper.try_wait()) sleeper.wait_events(1000);
  EXPECT_TRUE(sleeper.signalled());
}

}  // namespace

namespace {

// A manifest's packages reach apt only as the user confirmed them: the helper
// simulates the line again as root and refuses it when the removals differ
// from those confirmed, or when apt's lock is held. apt-get and dpkg-query
// are fakes bound over the machine's in a private mount namespace (the
// helper looks tools up only in the system's folders); the fake apt-get
// answers a simulation from the files beside it and logs any other run.
TEST(HelperProgram, ManifestLineRunsOnlyWithTheRemovalsConfirmed) {
  if (!hp_root()) GTEST_SKIP() << "the helper plans only as root";
  zorq_test::TempDir w;
  const std::string d = w.path.string();
  zorq_test::write_file(w.path / "apt-get", "#!/bin/sh\ncase \" $* \" in *\" -s \"*) cat '" + d + "/sim.out'; cat '" + d +
                                                "/sim.err' >&2; exit $(cat '" + d + "/sim.code');; esac\necho \"$*\" >> '" +
                                                d + "/runs'\n");
  // Nothing is installed; bash alone is essential.
  zorq_test::write_file(w.path / "dpkg-query",
                        "#!/bin/sh\ncase \"$*\" in *Essential*) ;; *) exit 0;; esac\n"
                        "for a; do case $a in -*) ;; bash) echo 'bash yes required';; *) echo \"$a no optional\";; esac; done\n");
  for (const char* tool : {"apt-get", "dpkg-query"}) ::chmod((w.path / tool).c_str(), 0755);

  const std::string removes_core = "Remv systemd-sysv [252]\nRemv libpam-systemd [252]\nRemv systemd [252]\n"
                                   "Inst zorq-sysv-core (3.06-4 Debian:12/stable [amd64])\n";
  const std::string installs_only = "Inst zorq-sysv-core (3.06-4 Debian:12/stable [amd64])\n";
  const std::string removes_others = "Remv zorq-x [1]\nRemv zorq-y [1]\nRemv zorq-z [1]\n" + installs_only;
  const nlohmann::json action = nlohmann::json::parse(R"({"kind":"install_from_manifest","manifest":{"apt":["zorq-sysv-core"]}})");
  // The digest of the plan the user was shown when apt answered `shown`.
  auto confirmed = [&](const std::string& shown) {
    actions::plan::Machine m;
    m.preview = [&shown](const std::vector<std::string>&) {
      return actions::plan::preview_of(actions::plan::SimOutput{shown, "", 0});
    };
    auto a = actions::Action::deserialize(action);
    EXPECT_TRUE(a);
    auto p = actions::plan::plan(*a, m);
    EXPECT_TRUE(p) << p.error().message;
    return p ? actions::exec::plan_digest(*a, *p) : nlohmann::json();
  };
  const std::string lock = "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)\n";
  struct Case {
    std::string shown;       // what the user confirmed
    std::string sim, err;    // what apt answers the helper
    int code;
    std::string message;     // the refusal; empty: the line runs
  } cases[] = {
      {installs_only, removes_core, "", 0,
       "The plan changed since you confirmed it: 3 more packages would be removed, the risk is now critical, it now "
       "asks you to type 'REMOVE'. Review it again."},
      {removes_others, removes_core, "", 0,
       "The plan changed since you confirmed it: other packages would be removed (systemd-sysv, libpam-systemd, "
       "systemd), the risk is now critical, it now asks you to type 'REMOVE'. Review it again."},
      {removes_core, "", lock, 100,
       "The package manager is busy: held by unattended-upgr (pid 4242). Try again when it has finished."},
      {removes_core, removes_core, "", 0, ""},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(w.path / "runs", ec);
    zorq_test::write_file(w.path / "sim.out", c.sim);
    zorq_test::write_file(w.path / "sim.err", c.err);
    zorq_test::write_file(w.path / "sim.code", std::to_string(c.code));
    const std::string request =
        nlohmann::json{{"action", action}, {"plan", confirmed(c.shown)}, {"confirm", "REMOVE"}}.dump() + "\n";
    auto r = core::exec::run_input(zorq_test::tests_file("ns/run"),
                                   {"--replace", "apt-get", d + "/apt-get", "--replace", "dpkg-query", d + "/dpkg-query",
                                    "--", "/usr/bin/env", "PKEXEC_UID=0", ZORQ_HELPER, "exec"},
                                   request, 60s);
    ASSERT_TRUE(r) << r.error().text();
    if (r->code == 77) GTEST_SKIP() << r->err;
    auto lines = hp_lines(r->out);
    if (!c.message.empty()) {
      auto e = hp_last(lines, "@@E ");
      EXPECT_EQ(e.is_object() ? e.value("message", "") : "", c.message) << c.shown;
      EXPECT_FALSE(fs::exists(w.path / "runs")) << c.shown;
    } else {
      ASSERT_TRUE(fs::exists(w.path / "runs")) << r->out << r->err;
      EXPECT_NE(zorq_test::read_file(w.path / "runs").find("install -- zorq-sysv-core"), std::string::npos);
    }
  }
}

}  // namespace
