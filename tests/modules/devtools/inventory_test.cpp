// The developer tool inventory and Node.js versions over a temporary home,
// a fixture root and fake tools in a private tool folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/inventory.hpp"
#include "modules/devtools/parallel.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

void devinv_exe(const fs::path& p, const std::string& body = "exit 0\n") {
  zorq_test::write_file(p, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0755);
}

const json& devinv_tool(const json& tools, const std::string& command) {
  for (const auto& t : tools)
    if (t["command"] == command) return t;
  static const json none;
  return none;
}

// A home and a root of their own, no NVM_BIN, and an empty system tool folder.
struct DevInvWorld {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv nvm{"NVM_BIN", nullptr};
  zorq_test::FakeTools sys{zorq_test::FakeTools::Reach::Host};
};
}  // namespace

TEST(DevtoolsInventory, VersionLineIsFirstNonBlankLineCutTo160Characters) {
  const std::string long_line(300, 'x');
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "é";
  struct Case {
    std::string output, expected;
  } cases[] = {
      {"v20.1.0\n", "v20.1.0"},
      {"\n  \n\t\n  gcc (Debian) 12.2.0  \r\nCopyright\n", "gcc (Debian) 12.2.0"},
      {"", ""},
      {" \n\n", ""},
      {long_line + "\nnext", std::string(160, 'x')},
      // Maven's banner, bold even into a pipe
      {"\x1b[1mApache Maven 3.8.7\x1b[m\nMaven home: /usr/share/maven\n", "Apache Maven 3.8.7"},
      {"\x1b[0;32mok 1.2\x1b[0m", "ok 1.2"},
      {wide, [&] {
         std::string s;
         for (int i = 0; i < 160; ++i) s += "é";
         return s;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(devtools::version_line(c.output), c.expected) << c.output.substr(0, 40);
}

TEST(DevtoolsInventory, PythonBinaryNamesKeepOnlyVersionedInterpreters) {
  for (auto [name, ok] : {std::pair{"python3.12", true}, {"python3.1", true}, {"python3", false},
                          {"python3.12-config", false}, {"python3.", false}, {"python2.7", false},
                          {"python3.x", false}, {"xpython3.12", false}})
    EXPECT_EQ(devtools::is_python_binary(name), ok) << name;

  zorq_test::TempDir bin;
  for (const char* n : {"python3", "python3.12-config", "python3.12", "python3.13"})
    zorq_test::write_file(bin.path / n, "");
  auto names = devtools::python_binary_names(bin.path);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"python3.12", "python3.13"}));
  EXPECT_TRUE(devtools::python_binary_names(bin.path / "missing").empty());
}

TEST(DevtoolsInventory, FindToolSearchesUserFoldersFirst) {
  DevInvWorld w;
  w.sys.add("node", "");
  const std::string system_node = (w.sys.dir.path / "node").string();
  // Only the system folder has it.
  EXPECT_EQ(devtools::find_tool("node", w.sys.host(w.root.path)), system_node);
  EXPECT_EQ(devtools::find_tool("nothing-here", w.sys.host(w.root.path)), std::nullopt);

  // The newest nvm install by text: v9.11.2 sorts after v18.20.0.
  for (const char* v : {"v18.20.0", "v9.11.2"}) devinv_exe(w.home.path / ".nvm/versions/node" / v / "bin/node");
  EXPECT_EQ(devtools::find_tool("node", w.sys.host(w.root.path)),
            (w.home.path / ".nvm/versions/node/v9.11.2/bin/node").string());

  // The per-user folders come before nvm; the absolute one lies below root.
  devinv_exe(w.root.path / "usr/local/go/bin/node");
  EXPECT_EQ(devtools::find_tool("node", w.sys.host(w.root.path)), (w.root.path / "usr/local/go/bin/node").string());
  devinv_exe(w.home.path / ".local/bin/node");
  EXPECT_EQ(devtools::find_tool("node", w.sys.host(w.root.path)), (w.home.path / ".local/bin/node").string());
  // A folder is not a program.
  fs::create_directories(w.home.path / ".cargo/bin/node");
  EXPECT_EQ(devtools::find_tool("node", w.sys.host(w.root.path)), (w.home.path / ".local/bin/node").string());

  // NVM_BIN goes before everything.
  zorq_test::TempDir nvm_bin;
  devinv_exe(nvm_bin.path / "node");
  zorq_test::ScopedEnv set("NVM_BIN", nvm_bin.path.c_str());
  EXPECT_EQ(devtools::find_tool("node", w.sys.host(w.root.path)), (nvm_bin.path / "node").string());
}

TEST(DevtoolsInventory, ProbesReportOutputExitAndTimeOut) {
  DevInvWorld w;
  w.sys.prints("rustc", "\n\n  rustc 1.80.0  \n", 3);  // non-zero exit still counts
  w.sys.add("java", "echo 'openjdk version \"17.0.1\"' >&2\necho 'OpenJDK Runtime' >&2\n");
  w.sys.add("make", "exit 0\n");  // prints nothing
  w.sys.add("gcc", "printf '%0300d\\n' 0\n");
  w.sys.add("cmake", "head -c 5000000 /dev/zero\nexit 0\n");  // megabytes of binary
  w.sys.add("go", "echo \"go $*\"\n");
  w.sys.add("kubectl", "echo \"kubectl $*\"\n");
  w.sys.add("npm", "exec sleep 60\n");  // hangs past the limit
  const auto started = std::chrono::steady_clock::now();
  auto reply = devtools::inventory(w.sys.host(w.root.path)).value;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_EQ(reply["_availability"]["status"], "available");
  const json& tools = reply["data"]["tools"];

  ASSERT_EQ(tools.size(), 43u);
  for (size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(tools[i]["command"], devtools::TOOLS[i].command);
    EXPECT_EQ(tools[i]["name"], devtools::TOOLS[i].name);
  }
  auto sys = [&](const char* n) { return (w.sys.dir.path / n).string(); };
  EXPECT_EQ(devinv_tool(tools, "rustc"),
            (json{{"name", "Rust (rustc)"}, {"command", "rustc"}, {"kind", "compiler"}, {"installed", true},
                  {"path", sys("rustc")}, {"version", "rustc 1.80.0"}, {"install", "sudo apt install rustc"}}));
  EXPECT_EQ(devinv_tool(tools, "java")["version"], "openjdk version \"17.0.1\"");
  EXPECT_EQ(devinv_tool(tools, "make")["installed"], true);
  EXPECT_EQ(devinv_tool(tools, "make")["version"], "");
  EXPECT_EQ(devinv_tool(tools, "gcc")["version"], std::string(160, '0'));
  EXPECT_EQ(devinv_tool(tools, "cmake")["installed"], true);
  EXPECT_LE(devinv_tool(tools, "cmake")["version"].get<std::string>().size(), 160u * 4);
  EXPECT_EQ(devinv_tool(tools, "go")["version"], "go version");
  EXPECT_EQ(devinv_tool(tools, "kubectl")["version"], "kubectl version --client");
  // A missing tool carries how to install it, which the page shows beside the badge.
  EXPECT_EQ(devinv_tool(tools, "npm"),
            (json{{"name", "npm"}, {"command", "npm"}, {"kind", "package manager"}, {"installed", false},
                  {"path", nullptr}, {"version", nullptr}, {"install", "sudo apt install npm"}}));
  EXPECT_EQ(devinv_tool(tools, "git"),
            (json{{"name", "Git"}, {"command", "git"}, {"kind", "vcs"}, {"installed", false}, {"path", nullptr},
                  {"version", nullptr}, {"install", "sudo apt install git"}}));
  for (const auto& row : tools) EXPECT_FALSE(row["install"].get<std::string>().empty()) << row.dump();
  // The dump of the whole reply stays valid text.
  EXPECT_NO_THROW({ const json reread = json::parse(reply.dump()); });
}

TEST(DevtoolsInventory, EditorsJvmsAndInterpretersFromTheRoot) {
  DevInvWorld w;
  const fs::path& r = w.root.path;
  w.sys.add("vim", "");
  devinv_exe(w.home.path / ".local/bin/zed");
  for (const char* snap : {"zed", "code", "sublime-text"}) devinv_exe(r / "snap/bin" / snap);
  fs::create_directories(r / "usr/lib/jvm/jdk-21/bin");
  zorq_test::write_file(r / "usr/lib/jvm/jdk-21/bin/javac", "");
  fs::create_directories(r / "usr/lib/jvm/jre-17");
  fs::create_directory_symlink("jdk-21", r / "usr/lib/jvm/default-java");
  zorq_test::write_file(r / "usr/lib/jvm/.readme", "");
  for (const char* n : {"usr/bin/python3.12", "usr/bin/python3", "usr/local/bin/python3.12"})
    zorq_test::write_file(r / n, "");

  auto data = devtools::inventory(w.sys.host(r)).value["data"];
  EXPECT_EQ(data["ides"], (json{{{"name", "Zed"}, {"path", (w.home.path / ".local/bin/zed").string()}},
                                {{"name", "Vim"}, {"path", (w.sys.dir.path / "vim").string()}},
                                {{"name", "code"}, {"path", (r / "snap/bin/code").string()}, {"source", "snap"}},
                                {{"name", "sublime-text"},
                                 {"path", (r / "snap/bin/sublime-text").string()},
                                 {"source", "snap"}}}));
  std::map<std::string, bool> jvms;
  for (const auto& j : data["jvms"]) jvms[j["name"]] = j["jdk"];
  EXPECT_EQ(jvms, (std::map<std::string, bool>{{"default-java", true}, {"jdk-21", true}, {"jre-17", false}}));
  // Listed per folder, duplicates kept.
  EXPECT_EQ(data["python_interpreters"], (json{"python3.12", "python3.12"}));
  EXPECT_EQ(data["node_versions"]["installed"], json::array());

  // Nothing there at all: empty lists, no failure.
  zorq_test::TempDir empty;
  auto bare = devtools::inventory(w.sys.host(empty.path)).value["data"];
  EXPECT_EQ(bare["jvms"], json::array());
  EXPECT_EQ(bare["python_interpreters"], json::array());
}

TEST(DevtoolsNodeVersions, ManagersAliasActiveAndSystemNode) {
  DevInvWorld w;
  const fs::path& h = w.home.path;
  auto none = devtools::node_versions(w.sys.host()).value;
  EXPECT_EQ(none["data"]["installed"], json::array());
  EXPECT_EQ(none["data"]["nvm_installed"], false);
  EXPECT_EQ(none["data"]["nvm_default"], nullptr);
  EXPECT_EQ(none["data"]["system_node"], nullptr);

  for (const char* v : {"v18.20.0", "v20.11.1"}) fs::create_directories(h / ".nvm/versions/node" / v / "bin");
  fs::create_directories(h / ".local/share/fnm/node-versions/v20.11.1");
  fs::create_directories(h / ".volta/tools/image/node/22.1.0");
  zorq_test::write_file(h / ".nvm/alias/default", "v20.11.1\n");
  zorq_test::write_file(h / ".nvm/nvm.sh", "");
  // Only a per-user node: not the system one.
  devinv_exe(h / ".local/bin/node", "echo v99\n");
  auto user_only = devtools::node_versions(w.sys.host()).value["data"];
  EXPECT_EQ(user_only["system_node"], nullptr);
  for (const auto& row : user_only["installed"])
    if (row["manager"] == "nvm") { EXPECT_EQ(row["active"], false); }

  w.sys.prints("node", "v20.1.0\n");
  const std::string bin = (h / ".nvm/versions/node/v20.11.1/bin").string();
  zorq_test::ScopedEnv set("NVM_BIN", bin.c_str());
  auto data = devtools::node_versions(w.sys.host()).value["data"];
  EXPECT_EQ(data["system_node"], "v20.1.0");
  EXPECT_EQ(data["nvm_default"], "v20.11.1");
  EXPECT_EQ(data["nvm_installed"], true);
  std::map<std::string, json> nvm;
  std::vector<json> others;
  for (const auto& row : data["installed"]) {
    if (row["manager"] == "nvm")
      nvm[row["version"]] = row["active"];
    else
      others.push_back(row);
  }
  EXPECT_EQ(nvm, (std::map<std::string, json>{{"v18.20.0", false}, {"v20.11.1", true}}));
  EXPECT_EQ(others, (std::vector<json>{{{"version", "v20.11.1"}, {"manager", "fnm"}},
                                       {{"version", "22.1.0"}, {"manager", "volta"}}}));
  // nvm rows come first.
  EXPECT_EQ(data["installed"][0]["manager"], "nvm");
  EXPECT_EQ(data["installed"][1]["manager"], "nvm");

  // A FIFO as the alias file is never opened.
  fs::remove(h / ".nvm/alias/default");
  ASSERT_EQ(::mkfifo((h / ".nvm/alias/default").c_str(), 0600), 0);
  EXPECT_EQ(devtools::node_versions(w.sys.host()).value["data"]["nvm_default"], nullptr);
}

TEST(DevtoolsParallel, AWorkItemThatThrowsKeepsItsRowAndTheReplyIsPartial) {
  struct Case {
    std::vector<int> throwing;  // items whose work throws
    const char* status;
    const char* reason;  // null: none
  } cases[] = {
      {{}, "available", nullptr},
      {{1}, "partial", "Could not probe b: b broke"},
      {{0, 2}, "partial", "Could not probe a: a broke; c: unknown error"},
  };
  const char* names[] = {"a", "b", "c"};
  for (const auto& c : cases) {
    auto handles = devtools::spawn_each(3, [&](size_t i) -> json {
      if (std::find(c.throwing.begin(), c.throwing.end(), static_cast<int>(i)) == c.throwing.end())
        return {{"name", names[i]}, {"ok", true}};
      if (i == 2) throw 42;  // not even an exception class
      throw std::runtime_error(std::string(names[i]) + " broke");
    });
    devtools::Joined joined = devtools::join_rows(handles, [&](size_t i) { return json{{"name", names[i]}}; });
    // Every row of the table is there, in table order; a failed one says why.
    ASSERT_EQ(joined.rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(joined.rows[i]["name"], names[i]);
      const bool failed = std::find(c.throwing.begin(), c.throwing.end(), static_cast<int>(i)) != c.throwing.end();
      EXPECT_EQ(joined.rows[i].contains("error"), failed) << joined.rows[i].dump();
      EXPECT_EQ(joined.rows[i].contains("ok"), !failed) << joined.rows[i].dump();
    }
    json reply = devtools::joined_reply(joined, "probe", {{"tools", json(joined.rows)}}).value;
    EXPECT_EQ(reply["_availability"]["status"], c.status);
    if (c.reason) EXPECT_EQ(reply["_availability"]["reason"], c.reason);
    else EXPECT_FALSE(reply["_availability"].contains("reason"));
    EXPECT_EQ(reply["data"]["tools"], json(joined.rows));
  }
}
