// SDK version folders over a temporary home and a fixture root.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/sdks.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// Members are built in the order declared and destroyed in reverse, so the home folder exists
// before HOME points at it and outlives that setting. The null Android variables keep the
// machine's own SDK from adding a row, which the empty-machine test relies on.
struct DevSdkWorld {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv a{"ANDROID_HOME", nullptr};
  zorq_test::ScopedEnv b{"ANDROID_SDK_ROOT", nullptr};
};

// Builds one expected row. A nullptr version becomes JSON null, which stands for an SDK found
// without a readable version.
json devsdk_row(const char* kind, json version, const fs::path& path) {
  return {{"kind", kind}, {"version", std::move(version)}, {"path", path.string()}};
}

// Rows as a multiset, since folder listings have no fixed order.
std::multimap<std::string, json> devsdk_by_kind(const json& rows) {
  std::multimap<std::string, json> out;
  // The key joins kind and path because kinds repeat: the two "SDKMAN java" rows differ only after
  // the bar. With distinct keys the comparison ignores listing order, while a row reported twice
  // stays as an extra entry and fails it.
  for (const auto& r : rows) out.emplace(r["kind"].get<std::string>() + "|" + r["path"].get<std::string>(), r);
  return out;
}
}  // namespace

TEST(DevtoolsSdks, EmptyMachineGivesEmptyList) {
  DevSdkWorld w;
  auto reply = devtools::sdks(core::Host{.root = w.root.path}).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  // Nothing found is still an available reply with an empty array, not null.
  EXPECT_EQ(reply["data"], json::array());
}

TEST(DevtoolsSdks, VersionFoldersAcrossManagers) {
  DevSdkWorld w;
  const fs::path &h = w.home.path, &r = w.root.path;
  const fs::path jvm = r / "usr/lib/jvm";
  fs::create_directories(jvm / "jdk-21");
  // The link is reported under its own name and path and is not resolved to jdk-21, so one JDK
  // gives two rows.
  fs::create_directory_symlink("jdk-21", jvm / "default-java");
  fs::create_directories(jvm / "current");
  // Hidden entries in the jvm folder give no row, whether file or folder.
  zorq_test::write_file(jvm / ".jdk-21.jinfo", "");
  fs::create_directories(jvm / ".hidden-dir");
  const fs::path sdkman = h / ".sdkman/candidates";
  fs::create_directories(sdkman / "java/17.0.1-tem");
  fs::create_directories(sdkman / "java/21.0.2-tem");
  // Following this link would list 21.0.2-tem a second time under the name "current".
  fs::create_directory_symlink("21.0.2-tem", sdkman / "java/current");
  // A plain file among the candidates is not taken for a tool, so no "SDKMAN stray-file" row is
  // expected.
  zorq_test::write_file(sdkman / "stray-file", "");
  fs::create_directories(h / ".nvm/versions/node/current");  // only Java and SDKMAN skip it
  zorq_test::write_file(h / ".nvm/versions/node/notes.txt", "");
  fs::create_directories(h / ".rustup/toolchains/stable-x86_64-unknown-linux-gnu");
  fs::create_directories(h / ".pyenv/versions/3.12.1");
  fs::create_directories(h / ".dotnet/sdk/8.0.100");
  // Only the first line is the version, so the row says "go1.22.0" and the time line is dropped.
  zorq_test::write_file(r / "usr/local/go/VERSION", "go1.22.0\ntime 2024-02-01\n");
  fs::create_directories(h / "flutter/bin");
  // This install has the program but no version file: it is listed with a null version. The one
  // under development has only the version file, whose blanks are trimmed to "3.19.0".
  zorq_test::write_file(h / "flutter/bin/flutter", "");
  zorq_test::write_file(h / "development/flutter/version", "  3.19.0\n");
  // With both variables set only ANDROID_HOME gives a row. The test never creates /opt/android, so
  // the value is reported as it stands.
  zorq_test::ScopedEnv ah("ANDROID_HOME", "/opt/android");
  zorq_test::ScopedEnv ar("ANDROID_SDK_ROOT", "/elsewhere");

  auto rows = devtools::sdks(core::Host{.root = r}).value["data"];
  auto expected = json::array({
      devsdk_row("Java (JDK/JRE)", "jdk-21", jvm / "jdk-21"),
      devsdk_row("Java (JDK/JRE)", "default-java", jvm / "default-java"),
      devsdk_row(".NET SDK", "8.0.100", h / ".dotnet/sdk/8.0.100"),
      devsdk_row("Node.js (nvm)", "current", h / ".nvm/versions/node/current"),
      devsdk_row("Python (pyenv)", "3.12.1", h / ".pyenv/versions/3.12.1"),
      devsdk_row("Rust toolchain", "stable-x86_64-unknown-linux-gnu",
                 h / ".rustup/toolchains/stable-x86_64-unknown-linux-gnu"),
      devsdk_row("SDKMAN java", "17.0.1-tem", sdkman / "java/17.0.1-tem"),
      devsdk_row("SDKMAN java", "21.0.2-tem", sdkman / "java/21.0.2-tem"),
      devsdk_row("Go", "go1.22.0", r / "usr/local/go"),
      devsdk_row("Flutter", nullptr, h / "flutter"),
      devsdk_row("Flutter", "3.19.0", h / "development/flutter"),
      devsdk_row("Android SDK root", nullptr, "/opt/android"),
  });
  EXPECT_EQ(devsdk_by_kind(rows), devsdk_by_kind(expected));
  // Table order holds between kinds; the fixed tail comes last in its order.
  ASSERT_EQ(rows.size(), expected.size());
  EXPECT_EQ(rows[0]["kind"], "Java (JDK/JRE)");
  // Counted from the end: of 12 rows Go is at index 8, the two Flutter rows at 9 and 10 and
  // Android at 11. The size check above has to stop the test first, since the unsigned subtraction
  // would wrap on a shorter list.
  EXPECT_EQ(rows[rows.size() - 4]["kind"], "Go");
  EXPECT_EQ(rows[rows.size() - 3]["path"], (h / "flutter").string());
  EXPECT_EQ(rows.back()["kind"], "Android SDK root");
}

TEST(DevtoolsSdks, SmallFilesThatAreNotReadable) {
  DevSdkWorld w;
  // An empty VERSION gives a null version; a FIFO as Flutter's version file
  // is never opened, so the query cannot hang on it.
  zorq_test::write_file(w.root.path / "usr/local/go/VERSION", "");
  fs::create_directories(w.home.path / "flutter");
  ASSERT_EQ(::mkfifo((w.home.path / "flutter/version").c_str(), 0600), 0);
  // ANDROID_HOME is unset here, so this variable is the one used. An empty value counts as set and
  // gives a row with an empty path, unlike the unset one in the empty-machine test.
  zorq_test::ScopedEnv ar("ANDROID_SDK_ROOT", "");
  auto rows = devtools::sdks(core::Host{.root = w.root.path}).value["data"];
  EXPECT_EQ(rows, json::array({devsdk_row("Go", nullptr, w.root.path / "usr/local/go"),
                               devsdk_row("Flutter", nullptr, w.home.path / "flutter"),
                               devsdk_row("Android SDK root", nullptr, "")}));
}
