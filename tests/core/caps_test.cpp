#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/caps.hpp"
#include "core/exec.hpp"

using core::json;
using namespace core::caps;

TEST(OsSupport, Verdicts) {
  struct Case {
    const char* text;
    bool supported;
    const char* message;
  } cases[] = {
      {"ID=ubuntu\nVERSION_ID=\"24.04\"\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=24.10\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\r\nVERSION_ID=\"26.04\"\r\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=\"22.04\"\n", false,
       "Ubuntu 22.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=24\n", false,
       "Ubuntu 24 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\n", false, "Ubuntu  is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=lts\n", false,
       "Ubuntu lts is older than the supported 24.04 LTS; some features may not work"},
      // A release number is read as a plain decimal: no blanks, no hexadecimal,
      // one optional sign, and never through the user's locale.
      {"ID=ubuntu\nVERSION_ID=\" 24.04\"\n", false,
       "Ubuntu  24.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=0x20\n", false,
       "Ubuntu 0x20 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=24.04 \n", false,
       "Ubuntu 24.04  is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=+24.04\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=2404e-2\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=1e50\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=++24.04\n", false,
       "Ubuntu ++24.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=-24.04\n", false,
       "Ubuntu -24.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=debian\nVERSION_ID=\"12\"\n", false,
       "'debian' is not Ubuntu; features are detected individually and may be unavailable"},
      {"ID=Ubuntu\nVERSION_ID=24.04\n", false,
       "'Ubuntu' is not Ubuntu; features are detected individually and may be unavailable"},
      {"ID_LIKE=ubuntu\nID=pop\nVERSION_ID=24.04\n", false,
       "'pop' is not Ubuntu; features are detected individually and may be unavailable"},
      {"", false, "'' is not Ubuntu; features are detected individually and may be unavailable"},
  };
  for (auto& c : cases) {
    json v = os_support_from(c.text);
    EXPECT_EQ(v["supported"], c.supported) << c.text;
    EXPECT_EQ(v["message"], c.message) << c.text;
  }
}

TEST(OsSupport, KeyLookup) {
  const char* text = "ID_LIKE=debian\n ID=x\nID =y\nID=\"\"ubuntu'\"\nNAME=\"A B\"\n";
  EXPECT_EQ(os_release_value(text, "ID"), "ubuntu'");
  EXPECT_EQ(os_release_value(text, "NAME"), "A B");
  EXPECT_EQ(os_release_value(text, "VERSION_ID"), "");
  json v = os_support_from(text);
  for (const char* k : {"codename", "desktop", "id", "message", "pretty", "running_as_root",
                        "session_type", "supported", "version"})
    EXPECT_TRUE(v.contains(k)) << k;
  EXPECT_EQ(v.size(), 9u);
}

TEST(Capabilities, RowsFollowTheLookup) {
  auto rows = detect();
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows.front().id, "systemd");
  EXPECT_EQ(rows[27].id, "docker");
  EXPECT_EQ(rows.back().id, "uefi");
  for (size_t i = 0; i < 38; ++i) {
    const auto& c = rows[i];
    if (c.id == "docker") continue;  // refined by the daemon check
    std::string program = c.reason.substr(0, c.reason.find(' '));
    bool found = core::exec::command_exists(program);
    EXPECT_EQ(c.status, found ? "available" : "missing_dependency") << c.id;
    if (found) {
      EXPECT_FALSE(c.install);
    } else {
      EXPECT_EQ(c.reason, program + " not installed");
      EXPECT_EQ(c.install, "sudo apt install " + std::string(core::exec::pkg_for(program)));
    }
  }
  json row = rows[0].to_json();
  EXPECT_TRUE(row.contains("install"));
}

TEST(ToolLookup, FixedFoldersOnly) {
  EXPECT_EQ(core::exec::find_program("sh"), "/usr/bin/sh");
  EXPECT_FALSE(core::exec::find_program("definitely-not-a-tool-zorq"));
  EXPECT_FALSE(core::exec::find_program(""));
  EXPECT_EQ(core::exec::find_program("/bin/sh"), "/bin/sh");
  EXPECT_FALSE(core::exec::find_program("/opt/nothing/here"));
  EXPECT_EQ(core::exec::pkg_for("smartctl"), "smartmontools");
  EXPECT_EQ(core::exec::pkg_for("Smartctl"), "the package providing it");
}
