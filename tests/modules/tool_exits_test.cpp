// A tool that prints plausible output and then fails has not answered: the
// readers built on it must not pass its output off as the answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/verify.hpp"
#include "fake_tools.hpp"
#include "modules/mod.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;

TEST(ToolExits, FailedToolsOutputIsNoAnswer) {
  zorq_test::TempDir t;
  zorq_test::ScopedEnv home("HOME", (t.path / "home").c_str());
  zorq_test::ScopedEnv data("ZORQ_DATA_DIR", (t.path / "data").c_str());
  zorq_test::ScopedEnv config("ZORQ_CONFIG_DIR", (t.path / "config").c_str());
  const std::string file = (t.path / "doc.txt").string();
  zorq_test::write_file(file, "hello\n");

  struct Case {
    const char* tool;
    const char* output;  // what the tool prints before it exits
    const char* query;
    json args;
    const char* pointer;
    json when_failed;  // the value at the pointer when the tool exits 1
  } cases[] = {
      {"file", "text/plain\n", "files.props", json{{"path", file}}, "/data/mime", nullptr},
      {"flatpak", "org.x.App\tApp\t1.0\tstable\tflathub\tsystem\t1.0 MB\tx86_64\tapp/org.x.App/x86_64/stable\n",
       "software.flatpak", json::object(), "/_availability/status", "unsupported"},
      {"lspci", "Slot:\t00:02.0\nClass:\tVGA compatible controller [0300]\nVendor:\tIntel Corporation [8086]\n"
                "Device:\tUHD Graphics [9a49]\nDriver:\ti915\n\n",
       "hardware.pci", json::object(), "/data/devices", json::array()},
      {"powerprofilesctl", "balanced\n", "power.profiles", json::object(), "/data/active", ""},
      {"systemd-analyze", "Startup finished in 2.1s (kernel) + 9.8s (userspace) = 11.9s\n", "services.boot",
       json::object(), "/data/summary", ""},
      {"dpkg-query", "ii \tbash\t5.2.15-2\t7000\n", "software.licenses", json::object(), "/_availability/status",
       "unsupported"},
      {"apt-cache", "htop - interactive processes viewer\n", "software.search", json{{"q", "htop"}},
       "/_availability/status", "unsupported"},
  };
  for (const auto& c : cases) {
    for (int code : {0, 1}) {
      zorq_test::FakeTools tools;
      tools.prints(c.tool, c.output, code);
      auto r = modules::query(c.query, c.args);
      ASSERT_TRUE(r) << c.query << ": " << r.error().message;
      const json got = r.value().value(json::json_pointer(c.pointer), json("absent"));
      if (code == 0)
        EXPECT_NE(got, c.when_failed) << c.query << " did not read the fixture: it proves nothing";
      else
        EXPECT_EQ(got, c.when_failed) << c.query << " took " << c.tool << "'s output after exit 1";
    }
  }
}

TEST(ToolExits, VerificationProbesIgnoreAFailedTool) {
  for (int code : {0, 1}) {
    zorq_test::FakeTools tools;
    tools.prints("dpkg-query", "ii ", code);
    EXPECT_EQ(actions::verify::package_status("bash"), code == 0 ? "ii" : "") << code;
  }
}

}  // namespace
