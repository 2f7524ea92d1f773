// The probe's previews of file, archive and connection actions as a whole
// program: refusals on standard error with exit 3, plans on standard output,
// and a fake nmcli in a private mount namespace (a tmpfs over
// /usr/local/sbin, which the runner searches first).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

core::exec::CommandOutput probe_run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> full = env;
  full.push_back(ZORQ_ACTION_PROBE);
  full.insert(full.end(), args.begin(), args.end());
  auto r = core::exec::run("env", full, std::chrono::seconds(60));
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : core::exec::CommandOutput{"", "", -1};
}

struct ProbeRefusal {
  json action;
  std::string code, message;
};

}  // namespace

TEST(ProbeFilesNetwork, RefusalsAndPlans) {
  zorq_test::TempDir tmp;
  const std::string d = tmp.path.string();
  const std::string home = d + "/home";
  fs::create_directories(home);
  const std::vector<std::string> env = {"HOME=" + home, "ZORQ_CONFIG_DIR=" + d + "/cfg", "ZORQ_DATA_DIR=" + d + "/data"};
  fs::create_directories(tmp.path / "x/a");
  fs::create_directories(tmp.path / "d/d");
  zorq_test::write_file(tmp.path / "f", "f");
  fs::create_symlink("/etc/shadow", tmp.path / "l");
  fs::create_directory_symlink("/etc", tmp.path / "e");
  const std::string prot = " is a protected location; modification is not allowed here";
  const std::string same = "Source and destination are the same";
  auto move = [&](const std::string& kind, const std::string& src, const std::string& dest, bool overwrite) {
    return json{{"kind", kind}, {"sources", {src}}, {"dest", dest}, {"overwrite", overwrite}};
  };
  const ProbeRefusal cases[] = {
      {{{"kind", "file_delete"}, {"paths", {"/etc"}}}, "protected", "/etc" + prot},
      {{{"kind", "file_delete"}, {"paths", {home}}}, "protected", home + prot},
      {{{"kind", "file_delete"}, {"paths", {"/tmp"}}}, "protected", "/tmp" + prot},
      {{{"kind", "backup_verify"}, {"job_id", "j1"}}, "invalid_input", "Backup job not found"},
      {move("file_move", d + "/x/a", d + "/x", true), "invalid_input", same},
      {move("file_move", d + "/x/a", d + "/x", false), "invalid_input", same},
      {move("file_move", d + "/d/d", d, true), "invalid_input", same},
      {move("file_move", d + "/d/d", d, false), "invalid_input", same},
      {move("file_copy", d + "/x/a", d + "/x", false), "invalid_input", same},
      {{{"kind", "chown"}, {"path", d + "/l"}, {"owner", "nobody"}}, "protected", d + "/l is a symbolic link"},
      {{{"kind", "chown"}, {"path", d + "/e/shadow"}, {"owner", "nobody"}}, "protected", d + "/e/shadow" + prot},
      {{{"kind", "archive_extract"}, {"archive", zorq_test::fixture("files/evil.tar").string()}, {"dest", d}},
       "protected", R"(Archive contains unsafe paths (absolute or '..'): ["../evil"])"},
  };
  for (const auto& c : cases) {
    auto out = probe_run({"preview", c.action.dump()}, env);
    EXPECT_EQ(out.code, 3) << c.action.dump() << out.err;
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, json({{"code", c.code}, {"message", c.message}}).dump() + "\n") << c.action.dump();
  }

  auto plan_of = [&](const json& action) {
    auto out = probe_run({"preview", action.dump()}, env);
    EXPECT_EQ(out.code, 0) << action.dump() << out.err;
    return out.code == 0 ? json::parse(out.out) : json();
  };
  EXPECT_EQ(plan_of(move("file_copy", d + "/x/a", d + "/d", false))["warnings"], json::array());
  EXPECT_EQ(plan_of({{"kind", "chown"}, {"path", d + "/f"}, {"owner", "nobody"}})["commands"],
            json::array({"(performed natively by Zerlap Orvan; no shell involved)"}));
  zorq_test::write_file(tmp.path / "-TT", "t");
  EXPECT_EQ(plan_of({{"kind", "archive_create"}, {"sources", {d + "/-TT"}}, {"dest", d + "/o.zip"}, {"format", "zip"}})["commands"],
            json::array({"zip -r -q " + d + "/o.zip -- -TT"}));
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) {
    sixty.push_back(d + "/t" + std::to_string(i));
    zorq_test::write_file(sixty.back(), "");
  }
  auto trash = plan_of({{"kind", "file_trash"}, {"paths", sixty}});
  EXPECT_EQ(trash["title"], "Move 60 items to Trash");
  EXPECT_EQ(trash["details"].size(), 50u);
}

TEST(ProbeFilesNetwork, ConnectionNameFromAFakeNmcli) {
  const std::string u = "0b3f0000-0000-4000-8000-000000000001";
  const json up{{"kind", "conn_up"}, {"uuid", u}};
  if (!core::exec::command_exists("nmcli")) {
    auto out = probe_run({"preview", up.dump()});
    EXPECT_EQ(out.code, 1);
    EXPECT_EQ(
        out.err,
        R"({"code":"missing_dependency","message":"'nmcli' is not installed","recovery":"Install it with: sudo apt install network-manager"})"
        "\n");
  }
  ZORQ_NEED_TOOL_NAMESPACE();
  // The fake is written inside the namespace, so nothing reaches the real folder.
  const std::string script =
      "set -e\n"
      "mount -t tmpfs zorq-test /usr/local/sbin\n"
      "cat > /usr/local/sbin/nmcli <<'EOF'\n"
      "#!/bin/sh\n"
      "[ \"$*\" = '-t -f NAME,UUID connection show' ] && printf 'My\\\\:Net:" + u + "\\n'\n"
      "exit 0\n"
      "EOF\n"
      "chmod 755 /usr/local/sbin/nmcli\n"
      "exec \"$0\" preview \"$1\"\n";
  auto r = core::exec::run("unshare", {"-m", "sh", "-c", script, ZORQ_ACTION_PROBE, up.dump()},
                           std::chrono::seconds(60));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->code, 0) << r->err;
  auto p = json::parse(r->out);
  EXPECT_EQ(p["title"], "Activate connection 'My:Net'");
  EXPECT_EQ(p["commands"], json::array({"nmcli connection up uuid " + u}));
}
