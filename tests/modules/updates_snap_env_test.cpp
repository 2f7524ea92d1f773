// "updates.snap" and "updates.flatpak" through the built program under
// tests/tools/fake-snap-env: a fixture snapd and a fake flatpak.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;

TEST(UpdatesSnapEnv, RefreshesAndFlatpakUpdatesFromTheFixtures) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir work, home, config, data;
  const std::string env_tool = zorq_test::tests_file("tools/fake-snap-env");
  std::string script = "set -e\nZ='" + zorq_test::program() + "'\nOUT='" + work.path.string() + "'\n" +
                       "export HOME='" + home.path.string() + "' ZORQ_CONFIG_DIR='" + config.path.string() +
                       "' ZORQ_DATA_DIR='" + data.path.string() + "'\n" +
                       "$Z --query updates.snap > $OUT/snap.json\n"
                       "$Z --query updates.flatpak > $OUT/flatpak.json\n";
  zorq_test::write_file(work.path / "script.sh", script);
  auto r = core::exec::run("env", {"FAKE_SNAP_LOG=" + work.path.string(), env_tool, "/bin/sh",
                                   (work.path / "script.sh").string()},
                           std::chrono::seconds(60));
  ASSERT_TRUE(r.ok()) << r.error().message;
  if (r->code == 77) {
    if (std::getenv("CI")) FAIL() << r->err;
    GTEST_SKIP() << r->err;
  }
  ASSERT_EQ(r->code, 0) << r->out << r->err;
  auto reply = [&](const char* file) { return json::parse(zorq_test::read_file(work.path / file), nullptr, false); };

  json snap = reply("snap.json");
  EXPECT_EQ(snap["_availability"]["status"], "available");
  EXPECT_EQ(snap["data"], json::parse(R"([{"name":"hello","version":"2.11","revision":"43","channel":"stable",
                                          "publisher":"Canonical"}])"));
  json flatpak = reply("flatpak.json");
  EXPECT_EQ(flatpak["_availability"]["status"], "available");
  EXPECT_EQ(flatpak["data"], json::parse(R"([{"name":"org.gnome.Calculator","version":"47.0","branch":"stable",
                                             "origin":"flathub"}])"));
  EXPECT_EQ(zorq_test::read_file(work.path / "snapd.log"), "GET /v2/find?select=refresh HTTP/1.1\n");
  EXPECT_EQ(zorq_test::read_file(work.path / "flatpak.log"),
            "flatpak remote-ls --updates --columns=application,version,branch,origin\n");
}

}  // namespace
