// The environment and search-path queries, over a temporary home folder and
// a PATH of temporary folders.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/settings/environment.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

std::map<std::string, json> devenv_rows_by(const json& rows, const char* key) {
  std::map<std::string, json> out;
  for (const auto& r : rows) out[r[key].get<std::string>()] = r;
  return out;
}
}  // namespace

TEST(DevtoolsEnv, VariablesAreMaskedByNameOrByValue) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::ScopedEnv a("XDG_SESSION_TYPE", "wayland");
  zorq_test::ScopedEnv b("KEYBOARD_LAYOUT", "us");
  const std::string url = "https://ann:hunter2@example.com/repo";
  zorq_test::ScopedEnv c("ZORQ_MIRROR", url.c_str());
  zorq_test::ScopedEnv d("ZORQ_PLAIN", "hello world");
  auto env = settings::env(core::host()).value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  const json& vars = env["data"]["variables"];
  for (size_t i = 1; i < vars.size(); ++i)
    EXPECT_LE(vars[i - 1]["name"].get<std::string>(), vars[i]["name"].get<std::string>());
  auto v = devenv_rows_by(vars, "name");
  const std::string mask = "••••••••";
  EXPECT_EQ(v["XDG_SESSION_TYPE"], (json{{"name", "XDG_SESSION_TYPE"}, {"value", mask}, {"masked", true}, {"length", 7}}));
  EXPECT_EQ(v["KEYBOARD_LAYOUT"], (json{{"name", "KEYBOARD_LAYOUT"}, {"value", "us"}, {"masked", false}, {"length", 2}}));
  EXPECT_EQ(v["ZORQ_MIRROR"]["value"], mask);
  EXPECT_EQ(v["ZORQ_MIRROR"]["length"], url.size());
  EXPECT_EQ(v["ZORQ_PLAIN"]["value"], "hello world");
  EXPECT_EQ(env["data"]["note"],
            "Values of variables that look like secrets (tokens, keys, passwords) are always masked. This is the "
            "environment of the Zerlap Orvan process, inherited from your session.");
}

TEST(DevtoolsEnv, SourcesAndEnvironmentDFiles) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::write_file(home.path / ".bashrc", "");
  zorq_test::write_file(root.path / "etc/profile", "");
  fs::create_directories(root.path / "etc/environment.d");

  // No environment.d yet: an empty list, and its source row says so.
  auto before = settings::env(core::Host{.root = root.path}).value["data"];
  EXPECT_EQ(before["environment_d"], json::array());
  const std::string h_ = home.path.string();
  EXPECT_EQ(before["sources"], (json{{{"file", h_ + "/.profile"}, {"exists", false}},
                                     {{"file", h_ + "/.bashrc"}, {"exists", true}},
                                     {{"file", h_ + "/.zshrc"}, {"exists", false}},
                                     {{"file", h_ + "/.bash_profile"}, {"exists", false}},
                                     {{"file", h_ + "/.config/environment.d"}, {"exists", false}},
                                     {{"file", h_ + "/.pam_environment"}, {"exists", false}},
                                     {{"file", "/etc/environment"}, {"exists", false}},
                                     {{"file", "/etc/profile"}, {"exists", true}},
                                     {{"file", "/etc/environment.d"}, {"exists", true}}}));

  const fs::path dir = home.path / ".config/environment.d";
  zorq_test::write_file(dir / "10-editor.conf", "EDITOR=vim\n  PATH = /opt/bin:$PATH\n\n# a comment\n#OLD=1\r\nTOKEN=abc\n");
  fs::create_symlink(dir / "10-editor.conf", dir / "20-link.conf");
  fs::create_directories(dir / "sub.conf");
  ASSERT_EQ(::mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
  zorq_test::write_file(dir / "big.conf", "A=1\n" + std::string(70 * 1024, '#'));
  fs::create_symlink(dir / "loop.conf", dir / "loop.conf");

  auto data = settings::env(core::Host{.root = root.path}).value["data"];
  auto files = devenv_rows_by(data["environment_d"], "file");
  ASSERT_EQ(files.size(), 6u) << data["environment_d"].dump();
  const json names = {"EDITOR", "PATH", "#OLD", "TOKEN"};
  EXPECT_EQ(files[(dir / "10-editor.conf").string()]["vars"], names);
  EXPECT_EQ(files[(dir / "20-link.conf").string()]["vars"], names);
  // A folder, a FIFO (never opened for reading, so nothing hangs), a file past
  // 64 KiB and a link loop have no variables.
  for (const char* other : {"sub.conf", "fifo.conf", "big.conf", "loop.conf"})
    EXPECT_EQ(files[(dir / other).string()]["vars"], json::array()) << other;
  EXPECT_EQ(data["sources"][4]["exists"], true);
}

TEST(DevtoolsPath, EntriesOfThePath) {
  zorq_test::TempDir a, b;
  zorq_test::write_file(a.path / "git", "");
  zorq_test::write_file(a.path / "x", "");
  fs::create_directories(a.path / "node");
  zorq_test::write_file(b.path / "git", "");
  zorq_test::write_file(b.path / "node", "");
  fs::create_symlink(b.path / "git", b.path / "python3");
  zorq_test::write_file(a.path / "python3", "");
  ::chmod(b.path.c_str(), 0777);
  const std::string pa = a.path.string(), pb = b.path.string();
  const std::string value = pa + "::" + pa + ":" + pb + ":relative/none:" + pa + "/gone";
  zorq_test::ScopedEnv p("PATH", value.c_str());

  auto env = settings::path(core::host()).value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  const json& e = env["data"]["entries"];
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0], (json{{"order", 1}, {"dir", pa}, {"exists", true}, {"duplicate", false}, {"world_writable", false},
                        {"owner_uid", ::geteuid()}, {"relative", false}, {"count", 4}}));
  EXPECT_EQ(e[1], (json{{"order", 2}, {"dir", ""}, {"exists", false}, {"duplicate", false}, {"world_writable", false},
                        {"owner_uid", nullptr}, {"relative", true}, {"count", nullptr}}));
  EXPECT_EQ(e[2]["duplicate"], true);
  EXPECT_EQ(e[3]["world_writable"], true);
  EXPECT_EQ(e[3]["count"], 3);
  EXPECT_EQ(e[4]["relative"], true);
  EXPECT_EQ(e[4]["exists"], false);
  EXPECT_EQ(e[5]["exists"], false);
  EXPECT_EQ(e[5]["count"], nullptr);
  EXPECT_EQ(e[5]["order"], 6);

  // In PATH order, every piece counted (the repeated one too); a folder named
  // node is no candidate, a link to a file is.
  EXPECT_EQ(env["data"]["shadowed"],
            (json{{{"tool", "python3"}, {"candidates", {pa + "/python3", pa + "/python3", pb + "/python3"}}},
                  {{"tool", "git"}, {"candidates", {pa + "/git", pa + "/git", pb + "/git"}}}}));
}

TEST(DevtoolsPath, UnsetPath) {
  zorq_test::ScopedEnv p("PATH", nullptr);
  auto data = settings::path(core::host()).value["data"];
  ASSERT_EQ(data["entries"].size(), 1u);
  EXPECT_EQ(data["entries"][0]["dir"], "");
  EXPECT_EQ(data["entries"][0]["count"], nullptr);
  EXPECT_EQ(data["shadowed"], json::array());
}

// PATH's absolute folders are read on the host and shown by their own names.
TEST(DevtoolsPath, FoldersAreTheHosts) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "usr/bin/git", "");
  zorq_test::write_file(root.path / "usr/local/bin/git", "");
  zorq_test::write_file(root.path / "usr/local/bin/node", "");
  zorq_test::ScopedEnv p("PATH", "/usr/local/bin:/usr/bin:/nowhere-on-the-host");
  auto data = settings::path(core::Host{.root = root.path}).value["data"];
  ASSERT_EQ(data["entries"].size(), 3u);
  EXPECT_EQ(data["entries"][0]["count"], 2);
  EXPECT_EQ(data["entries"][1]["count"], 1);
  EXPECT_EQ(data["entries"][2]["exists"], false);
  EXPECT_EQ(data["shadowed"], (json{{{"tool", "git"}, {"candidates", {"/usr/local/bin/git", "/usr/bin/git"}}}}));
}
