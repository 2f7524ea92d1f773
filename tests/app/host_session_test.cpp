// Readers take the session's variables and the asking account from the host
// they answer for: a host that names its own gives its own, whatever this
// process was started with.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/host.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
using nlohmann::json;

TEST(HostSession, ReadersAnswerWithTheHostsEnvironmentAndAccount) {
  zorq_test::TempDir root;
  zorq_test::TempDir home;
  // No tools: each reader answers from what the host itself says.
  core::Host host = zorq_test::tools_host({}, root.path);
  host.account = core::Host::Account{1000, "ann", home.path};
  host.environment = core::Host::Environment{
      {"XDG_CURRENT_DESKTOP", "host:GNOME"}, {"XDG_SESSION_TYPE", "wayland"}, {"LANG", "de_DE.UTF-8"},
      {"SHELL", "/usr/bin/zsh"},            {"PATH", "/host/bin"},           {"http_proxy", "http://host.example:3128"},
  };
  zorq_test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "process:KDE");
  zorq_test::ScopedEnv session("XDG_SESSION_TYPE", "x11");
  zorq_test::ScopedEnv lang("LANG", "fr_FR.UTF-8");
  zorq_test::ScopedEnv shell("SHELL", "/bin/sh");
  zorq_test::ScopedEnv proxy("http_proxy", "http://process.example:1");

  struct Case {
    const char* query;
    const char* where;
    json want;
  } cases[] = {
      {"settings.desktop", "/data/desktop", "host:GNOME"},
      {"settings.desktop", "/data/type", "wayland"},
      {"system.overview", "/data/desktop", "host:GNOME"},
      {"system.overview", "/data/session_type", "wayland"},
      {"system.overview", "/data/user", "ann"},
      {"settings.system", "/data/lang_env", "de_DE.UTF-8"},
      {"settings.environment", "/data/shell", "/usr/bin/zsh"},
      {"devtools.path", "/data/entries/0/dir", "/host/bin"},
      {"network.proxy", "/data/environment/0/value", "http://host.example:3128"},
      {"app.capabilities", "/data/os/desktop", "host:GNOME"},
      {"app.capabilities", "/data/os/running_as_root", false},
  };
  for (const auto& c : cases) {
    auto reply = app::query(host, c.query, json::object());
    ASSERT_TRUE(reply) << c.query << ": " << reply.error().message;
    const json::json_pointer at(c.where);
    ASSERT_TRUE(reply->contains(at)) << c.query << " has no " << c.where << ": " << reply->dump().substr(0, 400);
    EXPECT_EQ(reply->at(at), c.want) << c.query << " " << c.where;
  }

  // The same readers over the process's own session.
  core::Host own = zorq_test::tools_host({}, root.path);
  auto desktop_reply = app::query(own, "settings.desktop", json::object());
  ASSERT_TRUE(desktop_reply);
  EXPECT_EQ(desktop_reply->at(json::json_pointer("/data/desktop")), "process:KDE");
}

}  // namespace
