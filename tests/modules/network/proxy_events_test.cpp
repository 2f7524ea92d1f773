// Proxy settings from the environment, APT fragments and a fake gsettings,
// every value redacted; NetworkManager's journal events from a fake
// journalctl.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/network/events.hpp"
#include "modules/network/proxy.hpp"

namespace {
using core::json;

// Every proxy variable unset while it lives.
struct PxCleanEnv {
  zorq_test::ScopedEnv a{"http_proxy", nullptr}, b{"https_proxy", nullptr}, c{"ftp_proxy", nullptr},
      d{"no_proxy", nullptr}, e{"all_proxy", nullptr}, f{"HTTP_PROXY", nullptr}, g{"HTTPS_PROXY", nullptr},
      h{"FTP_PROXY", nullptr}, i{"ALL_PROXY", nullptr}, j{"NO_PROXY", nullptr};
};

}  // namespace

TEST(NetworkProxy, EnvironmentInOrderAndRedacted) {
  // The host's session sets these; this process's own proxy is not the host's.
  PxCleanEnv clean;
  zorq_test::ScopedEnv own("https_proxy", "http://this-process.example:1");
  core::Host host;
  host.environment = core::Host::Environment{
      {"HTTPS_PROXY", "http://proxy.example:8080"},
      {"http_proxy", "http://u:s3cr3t@p.example:3128"},
      {"no_proxy", "localhost,127.0.0.1"},
      {"FTP_PROXY", "http://not-read.example"},
      {"all_proxy", "http://caf\xE9.example"},  // not UTF-8: left out
  };
  auto env = network::proxy_environment(host);
  ASSERT_EQ(env.size(), 3u);
  EXPECT_EQ(env[0]["var"], "http_proxy");
  const std::string v = env[0]["value"];
  EXPECT_EQ(v.find("s3cr3t"), std::string::npos);
  EXPECT_NE(v.find("p.example:3128"), std::string::npos);
  EXPECT_EQ(env[1], json::parse(R"({"var":"no_proxy","value":"localhost,127.0.0.1"})"));
  EXPECT_EQ(env[2], json::parse(R"({"var":"HTTPS_PROXY","value":"http://proxy.example:8080"})"));
}

TEST(NetworkProxy, AptLinesNamingProxy) {
  zorq_test::TempDir dir;
  zorq_test::write_file(dir.path / "95proxy",
                        "  Acquire::http::Proxy \"http://admin:hunter2@cache.lan:3142\";\n"
                        "Acquire::https::proxy \"DIRECT\";\n"
                        "// Acquire::ftp::Proxy \"ftp://x\";\r\n");
  zorq_test::write_file(dir.path / "latin1", "Acquire::http::Proxy \"http://caf\xE9\";\n");
  std::filesystem::create_directories(dir.path / "sub.d");
  ::mkfifo((dir.path / "fifo").c_str(), 0600);  // never opened
  auto lines = network::apt_proxy_lines(dir.path);
  ASSERT_EQ(lines.size(), 2u);
  const std::string first = lines[0];
  EXPECT_TRUE(first.starts_with("Acquire::http::Proxy \"http://")) << first;
  EXPECT_NE(first.find("cache.lan:3142"), std::string::npos);
  EXPECT_EQ(first.find("hunter2"), std::string::npos);
  EXPECT_EQ(lines[1], "// Acquire::ftp::Proxy \"ftp://x\";");
  EXPECT_EQ(network::apt_proxy_lines(dir.path / "absent"), json::array());
}

TEST(NetworkProxy, GnomeValuesAsPrintedAndRedacted) {
  PxCleanEnv clean;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir apt;
  tools.add("gsettings", "case \"$2 $3\" in\n"
                         "  'org.gnome.system.proxy mode') echo \"'auto'\" ;;\n"
                         "  'org.gnome.system.proxy autoconfig-url') echo \"  'https://me:tok3n@pac.example/x.pac'\" ;;\n"
                         "  'org.gnome.system.proxy.http host') echo \"''\" ;;\n"
                         "  'org.gnome.system.proxy.http port') echo 0 ;;\n"
                         "  'org.gnome.system.proxy.https host') echo \"'proxy.example'\" ;;\n"
                         "  'org.gnome.system.proxy.https port') echo 8443 ;;\n"
                         "  'org.gnome.system.proxy ignore-hosts') echo \"['localhost', '::1']\" ;;\n"
                         "  *) echo 'No such schema' >&2; exit 1 ;;\n"
                         "esac\n");
  auto reply = network::proxy(tools.host(apt.path)).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  json d = reply["data"];
  const std::string pac = d["autoconfig_url"];
  EXPECT_EQ(pac.find("tok3n"), std::string::npos) << pac;
  EXPECT_NE(pac.find("pac.example/x.pac"), std::string::npos) << pac;
  d.erase("autoconfig_url");
  EXPECT_EQ(d, json::parse(R"({"gnome_mode":"auto","http":[null,null],"https":["proxy.example",8443],
      "socks":[null,null],"ignore_hosts":["localhost","::1"],"environment":[],"apt":[]})"));
  EXPECT_EQ(tools.calls(),
            "gsettings get org.gnome.system.proxy mode\n"
            "gsettings get org.gnome.system.proxy autoconfig-url\n"
            "gsettings get org.gnome.system.proxy.http host\n"
            "gsettings get org.gnome.system.proxy.http port\n"
            "gsettings get org.gnome.system.proxy.https host\n"
            "gsettings get org.gnome.system.proxy.https port\n"
            "gsettings get org.gnome.system.proxy.socks host\n"
            "gsettings get org.gnome.system.proxy.socks port\n"
            "gsettings get org.gnome.system.proxy ignore-hosts\n");

  std::filesystem::remove(tools.dir.path / "gsettings");
  auto bare = network::proxy(tools.host(apt.path)).value["data"];
  EXPECT_EQ(bare, json::parse(R"({"gnome_mode":null,"autoconfig_url":null,"http":[null,null],
      "https":[null,null],"socks":[null,null],"ignore_hosts":null,"environment":[],"apt":[]})"));
}

TEST(NetworkEvents, JournalLinesBecomeRows) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir kept, bare;
  zorq_test::write_file(kept.path / "run/log/journal/0123abcd/system.journal", "");
  tools.add("journalctl", "cat '" + zorq_test::fixture("network/journal.jsonl").string() + "'\n");
  auto reply = network::events(tools.host(kept.path)).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& rows = reply["data"];
  ASSERT_EQ(rows.size(), 2u);  // text and the truncated last line skipped
  EXPECT_EQ(rows[0]["message"],
            "<info>  [1765700000.0001] device (wlp2s0): state change: disconnected -> prepare");
  EXPECT_EQ(rows[1]["level"], "warning");
  EXPECT_EQ(rows[0]["unit"], "NetworkManager.service");
  EXPECT_EQ(tools.calls(),
            "journalctl -u NetworkManager -q --since -3d --no-pager -o json -n 300 -g "
            "state change|connected|disconnected|DHCP|carrier|association|deactivat|activat\n");

  // A search that matched nothing ends 1 in silence; a failure says why, and its lines are no events.
  tools.add("journalctl", "exit 1\n");
  EXPECT_EQ(network::events(tools.host(kept.path)).value["_availability"], json({{"status", "available"}}));
  // Without a journal nothing was looked at: the empty list carries the reason.
  const json bare_reply = network::events(tools.host(bare.path)).value;
  EXPECT_EQ(bare_reply["_availability"],
            json({{"status", "unsupported"},
                  {"reason", "No journal files were found: systemd-journald keeps no journal on this system."}}));
  EXPECT_EQ(bare_reply["data"], json::array());
  tools.add("journalctl", "cat '" + zorq_test::fixture("network/journal.jsonl").string() +
                              "'\necho 'Failed to open journal: Bad message' >&2\nexit 1\n");
  const json failed = network::events(tools.host(kept.path)).value;
  EXPECT_EQ(failed["_availability"],
            json({{"status", "unsupported"}, {"reason", "journalctl exited with code 1: Failed to open journal: Bad message"}}));
  EXPECT_EQ(failed["data"], json::array());

  std::filesystem::remove(tools.dir.path / "journalctl");
  auto none = network::events(tools.host(kept.path)).value;
  EXPECT_EQ(none["_availability"]["status"], "missing_dependency");
  EXPECT_EQ(none["data"], json::array());
}
