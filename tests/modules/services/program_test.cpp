// The services queries through the built program: on this machine (systemd
// not running here or on CI, so systemctl's refusal is real), and with fake
// systemd tools in a private mount namespace that log their arguments.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct SvpRun {
  zorq_test::TempDir home, config, data, tools;

  std::vector<std::string> env() const {
    return {"HOME=" + home.path.string(), "ZORQ_CONFIG_DIR=" + config.path.string(),
            "ZORQ_DATA_DIR=" + data.path.string()};
  }
  json query(const std::vector<std::string>& args) const {
    auto r = zorq_test::run_program(args, env());
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out, nullptr, false);
  }
  // A fake tool that logs "NAME ARGS" (one argument a line after the name)
  // and prints `out`.
  void fake(const std::string& name, const std::string& out = "") const {
    const std::string log = (tools.path / "calls.log").string();
    zorq_test::write_file(tools.path / "bin" / name,
                          "#!/bin/sh\n{ echo '" + name + "'; for a in \"$@\"; do echo \"  $a\"; done; } >> '" + log +
                              "'\nprintf '%s' '" + out + "'\n");
    ::chmod((tools.path / "bin" / name).c_str(), 0755);
  }
  // The program inside the namespace with the fakes over /usr/local/sbin.
  json in_namespace(const std::vector<std::string>& query_args, int* code = nullptr) const {
    const std::string ns = zorq_test::tests_file("ns/run");
    std::vector<std::string> args = {"--tools", (tools.path / "bin").string(), "--", "/usr/bin/env"};
    for (const auto& e : env()) args.push_back(e);
    args.push_back(zorq_test::program());
    args.insert(args.end(), query_args.begin(), query_args.end());
    auto r = core::exec::run(ns, args, std::chrono::seconds(60));
    EXPECT_TRUE(r);
    if (!r) return nullptr;
    if (code) *code = r->code;
    return json::parse(r->out, nullptr, false);
  }
  std::string calls() const { return zorq_test::read_file(tools.path / "calls.log"); }
};

}  // namespace

TEST(ServicesProgram, ListAnswersAsSystemctlDoesHere) {
  SvpRun run;
  auto own = core::exec::run("systemctl", {"list-units", "--type=service", "--all", "-o", "json", "--no-pager"},
                             std::chrono::seconds(30));
  if (!own) GTEST_SKIP() << "no systemctl here";
  const json reply = run.query({"--query", "services.list"});
  if (own->code != 0) {
    // systemctl's own words, or their meaning with those words as details when they say there is no systemd.
    const std::string reason = reply["_availability"]["reason"];
    EXPECT_EQ(reply["_availability"]["status"], "unsupported");
    if (core::exec::failure_meaning("systemctl", own->err))
      EXPECT_NE(reason.find(core::util::trim(own->err).substr(0, 40)), std::string::npos) << reason;
    else
      EXPECT_EQ(reason, own->err);
    EXPECT_EQ(reply["data"], nullptr);
    // With no manager, no reading of the whole is an all-clear: each says why.
    for (const char* name : {"services.heavy", "services.timers", "services.failed"}) {
      const json whole = run.query({"--query", name});
      EXPECT_EQ(whole["_availability"]["status"], "unsupported") << name;
      EXPECT_NE(whole["_availability"]["reason"].get<std::string>(), "") << name;
      EXPECT_EQ(whole["data"], nullptr) << name;
    }
  } else {
    EXPECT_EQ(reply["_availability"]["status"], "available");
    EXPECT_TRUE(reply["data"].is_array());
  }
}

TEST(ServicesProgram, StartupListsTheSystemEntriesAndTheUserCopy) {
  SvpRun run;
  std::vector<std::string> system;
  std::error_code ec;
  for (fs::directory_iterator it("/etc/xdg/autostart", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(".desktop")) system.push_back(it->path().filename().string());
  json rows = run.query({"--query", "services.startup"})["data"]["autostart"];
  ASSERT_EQ(rows.size(), system.size());
  for (const auto& r : rows) EXPECT_EQ(r["scope"], "system");
  if (system.empty()) GTEST_SKIP() << "no system autostart entries here";

  zorq_test::write_file(run.home.path / ".config/autostart" / system[0], "[Desktop Entry]\nName=X\nHidden=true\n");
  rows = run.query({"--query", "services.startup"})["data"]["autostart"];
  ASSERT_EQ(rows.size(), system.size());
  int users = 0;
  for (const auto& r : rows)
    if (r["id"] == system[0]) {
      ++users;
      EXPECT_EQ(r["scope"], "user");
      EXPECT_EQ(r["name"], "X");
      EXPECT_EQ(r["enabled"], false);
    }
  EXPECT_EQ(users, 1);
}

TEST(ServicesProgram, DetailsPutsTheUnitAfterDashes) {
  ZORQ_NEED_TOOL_NAMESPACE();
  SvpRun run;
  for (const char* tool : {"systemctl", "systemd-analyze", "ssh"}) run.fake(tool);
  int code = -1;
  json reply = run.in_namespace({"--query", "services.details", R"({"unit":"-Hfoo.service"})"}, &code);
  if (code == 77) GTEST_SKIP() << "no private mount namespace";
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(run.calls(),
            "systemctl\n  show\n  --no-pager\n  --\n  -Hfoo.service\n"
            "systemctl\n  status\n  --no-pager\n  -n\n  0\n  --\n  -Hfoo.service\n"
            "systemd-analyze\n  security\n  --no-pager\n  --\n  -Hfoo.service\n");

  fs::remove(run.tools.path / "calls.log");
  reply = run.in_namespace({"--query", "services.details", R"({"unit":"foo/bar.service"})"});
  EXPECT_EQ(reply["_availability"], (json{{"status", "unsupported"}, {"reason", "Invalid unit"}}));
  EXPECT_EQ(reply["data"], nullptr);
  EXPECT_FALSE(fs::exists(run.tools.path / "calls.log"));
}

TEST(ServicesProgram, CronWithoutACrontab) {
  ZORQ_NEED_TOOL_NAMESPACE();
  SvpRun run;
  run.fake("crontab");  // prints nothing: no user rows
  int code = -1;
  const json reply = run.in_namespace({"--query", "services.cron"}, &code);
  if (code == 77) GTEST_SKIP() << "no private mount namespace";
  EXPECT_EQ(reply["_availability"]["status"], "available");
  EXPECT_EQ(reply["data"]["user"], json::array());
  ASSERT_EQ(reply["data"]["periodic"].size(), 4u);
  EXPECT_EQ(run.calls(), "crontab\n  -l\n");
}
