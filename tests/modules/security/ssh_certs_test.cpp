// The SSH server audit over a fixture /etc (drop-ins, a Match block, stray
// files beside the drop-ins) and the certificate audit with a fake openssl.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/security/certs.hpp"
#include "modules/security/ssh.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// The "/f" is only the file label given to the reader for its settings. The vector starts empty on
// each call, so one config text can't affect the next.
std::vector<security::SshSetting> ssc_read(const char* text) {
  std::vector<security::SshSetting> out;
  security::read_sshd_config(text, "/f", out);
  return out;
}

// Flattens each recommendation to "setting=value/severity", for example "Port=22/info", so one
// comparison checks the content, the count and the order. A field that is absent or not a string
// makes get throw, which fails the test.
std::vector<std::string> ssc_settings(const json& recs) {
  std::vector<std::string> out;
  for (const auto& r : recs) out.push_back(r["setting"].get<std::string>() + "=" + r["value"].get<std::string>() + "/" +
                                           r["severity"].get<std::string>());
  return out;
}

// Adds the shebang line itself, so the body holds shell commands only. The execute bits from chmod
// let the script run as a command from that folder.
void ssc_tool(const fs::path& dir, const char* name, const std::string& body) {
  zorq_test::write_file(dir / name, "#!/bin/sh\n" + body);
  ::chmod((dir / name).c_str(), 0755);
}

}  // namespace

TEST(SecSsh, LinesOfOneFile) {
  // Eight lines give three settings. The comment, the blank line and the "Port" without a value
  // are dropped, and reading ends at Match, so the PasswordAuthentication below it never shows up.
  // Keys come out in lower case, and blanks around key and value are gone.
  auto s = ssc_read("# c\n\n  PermitRootLogin   yes  \nPort\nport\t2222\nX11Forwarding\u00a0yes\nMatch User x\nPasswordAuthentication yes\n");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].key, "permitrootlogin");
  EXPECT_EQ(s[0].value, "yes");
  EXPECT_EQ(s[1].key, "port");
  EXPECT_EQ(s[1].value, "2222");
  EXPECT_EQ(s[2].key, "x11forwarding");  // split at any Unicode white space
  EXPECT_EQ(s[2].value, "yes");
  // Match is recognised in any letter case and with any argument, "all" included, so the Port
  // after it is dropped. Matchbox is an ordinary key, because the whole word has to match and not
  // just its beginning.
  EXPECT_TRUE(ssc_read("MATCH all\nPort 1\n").empty());
  EXPECT_EQ(ssc_read("Matchbox 1\n").size(), 1u);
}

// The rows pair a config and the active flag with the exact list expected. An unset
// PasswordAuthentication counts as "yes" and yields the medium entry, so the other rows set it to
// "no" to keep it out. The default port is reported only for an active server. Where a key appears
// twice, "yes" and then "no", the first one decides, and a value inside a Match block changes
// nothing.
TEST(SecSsh, RecommendationsFollowTheFirstValue) {
  struct Case {
    const char* config;
    bool active;
    std::vector<std::string> want;
  } cases[] = {
      {"", false, {"PasswordAuthentication=yes/medium"}},
      {"", true, {"PasswordAuthentication=yes/medium", "Port=22/info"}},
      {"PermitRootLogin Yes\nPasswordAuthentication no\n", false, {}},
      {"permitrootlogin yes\npermitrootlogin no\nPasswordAuthentication no\n", false, {"PermitRootLogin=yes/high"}},
      {"PermitEmptyPasswords yes\nX11Forwarding yes\nPasswordAuthentication no\nPort   2222\n", true,
       {"PermitEmptyPasswords=yes/critical", "X11Forwarding=yes/low"}},
      {"PasswordAuthentication no\nMatch User a\nPasswordAuthentication yes\nPermitRootLogin yes\n", false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ssc_settings(security::ssh_recommendations(ssc_read(c.config), c.active)), c.want) << c.config;
}

TEST(SecSsh, DropInsBeforeTheMainFileOnlyConfNames) {
  zorq_test::TempDir tmp;
  // Works on a copy, because the test later adds a fake sshd and deletes the main config file, and
  // the shared fixture must stay as it is.
  fs::copy(zorq_test::fixture("security/etc-root"), tmp.path, fs::copy_options::recursive);
  const auto settings = security::sshd_settings(core::Host{.root = tmp.path});
  // Keeps one name per run of settings from the same file. If the settings of two files were
  // interleaved, a name would turn up twice and the comparison below would fail, so this checks
  // the grouping as well as the order.
  std::vector<std::string> files;
  for (const auto& s : settings)
    if (files.empty() || files.back() != s.file) files.push_back(s.file);
  // 60-old.conf.bak and README would each turn on empty passwords.
  EXPECT_EQ(files, (std::vector<std::string>{"/etc/ssh/sshd_config.d/10-a.conf", "/etc/ssh/sshd_config.d/50-b.conf",
                                             "/etc/ssh/sshd_config"}));
  // The last argument is the fallback for a key that no file sets. Here and for permitrootlogin
  // and port it differs from the expected answer, so the value must have come from a file.
  EXPECT_EQ(security::effective(settings, "passwordauthentication", "yes"), "no");  // 10-a.conf wins
  EXPECT_EQ(security::effective(settings, "permitrootlogin", "prohibit-password"), "yes");
  // The expected answer equals the fallback, so this line guards against a wrongly read stray
  // file, which would turn it to "yes".
  EXPECT_EQ(security::effective(settings, "permitemptypasswords", "no"), "no");
  EXPECT_EQ(security::effective(settings, "port", "22"), "2222");
  // The server is passed as active, yet no Port entry appears, because the effective port is 2222
  // and not 22.
  EXPECT_EQ(ssc_settings(security::ssh_recommendations(settings, true)),
            (std::vector<std::string>{"PermitRootLogin=yes/high", "X11Forwarding=yes/low"}));

  // Installed (a fake sshd), no systemctl: the reply lists the redacted rows.
  zorq_test::TempDir tools;
  // An empty file at this path under the host's root is enough for the server to count as
  // installed.
  zorq_test::write_file(tmp.path / "usr/sbin/sshd", "");
  json r = security::ssh(zorq_test::tools_host({tools.path}, tmp.path)).value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  EXPECT_EQ(r["data"]["installed"], true);
  // With no systemctl in the tools folder, the service states come back as false and the reply is
  // still "available".
  EXPECT_EQ(r["data"]["active"], false);
  EXPECT_EQ(r["data"]["fail2ban_active"], false);
  // Redaction may change what a row shows but must not drop the row, so the count equals that of
  // the unredacted settings.
  EXPECT_EQ(r["data"]["settings"].size(), settings.size());
  EXPECT_EQ(r["data"]["settings"][0], json::parse(R"J({"file":"/etc/ssh/sshd_config.d/10-a.conf","key":"passwordauthentication","value":"no"})J"));
  // Searches the text of the whole data object, so the value would be caught in any field and not
  // only in the settings rows.
  EXPECT_EQ(r["data"].dump().find("s3cr3tvalue"), std::string::npos);

  // ssh.socket active while ssh.service is not: active, and the Port rule counts.
  ssc_tool(tools.path, "systemctl",
           "case \"$1 $2\" in\n'is-active ssh.service') printf 'inactive\\nactive\\n';;\n'is-enabled ssh.service') "
           "printf 'disabled\\nenabled\\n';;\n'is-active fail2ban') printf ' active \\n';;\nesac\n");
  // Without the main file the port falls back to 22 and the X11Forwarding entry goes away.
  // PermitRootLogin=yes remains, so it comes from a drop-in.
  fs::remove(tmp.path / "etc/ssh/sshd_config");
  r = security::ssh(zorq_test::tools_host({tools.path}, tmp.path)).value;
  // The fake prints one state per line, "inactive" and then "active". One active line among them
  // is enough, so looking at the first line alone would give false here. The same holds for
  // "enabled".
  EXPECT_EQ(r["data"]["active"], true);
  EXPECT_EQ(r["data"]["enabled"], true);
  // The fake answers " active " with blanks around it, so the output has to be trimmed before it
  // is compared.
  EXPECT_EQ(r["data"]["fail2ban_active"], true);
  EXPECT_EQ(ssc_settings(r["data"]["recommendations"]), (std::vector<std::string>{"PermitRootLogin=yes/high", "Port=22/info"}));
}

TEST(SecSsh, NotInstalled) {
  // Both folders are empty: no sshd under the root and no ssh among the tools.
  zorq_test::TempDir tmp, tools;
  json r = security::ssh(zorq_test::tools_host({tools.path}, tmp.path)).value;
  // Compares the whole object, so an additional key in the availability would fail too.
  EXPECT_EQ(r["_availability"], json({{"reason", "OpenSSH server is not installed — no SSH access to this computer is possible (good if you don't need it)."},
                                      {"status", "unsupported"}}));
  // The data holds just these two flags; settings and recommendations are left out when there is
  // no server.
  EXPECT_EQ(r["data"], json::parse(R"J({"client_installed":false,"installed":false})J"));
  // The client is looked up among the tools, apart from the server, so adding it flips only the
  // client's flag.
  ssc_tool(tools.path, "ssh", "exit 0\n");
  EXPECT_EQ(security::ssh(zorq_test::tools_host({tools.path}, tmp.path)).value["data"]["client_installed"], true);
}

TEST(SecCerts, DatesAndRows) {
  const std::time_t t = *security::parse_not_after("Jan  1 00:00:00 2030 GMT");
  // From 1970 to 2030 there are 60 years with 15 leap days: 21915 days of 86400 seconds make
  // 1893456000. The text is read as GMT, so the result must not depend on the local time zone of
  // the machine.
  EXPECT_EQ(t, 1893456000);
  EXPECT_EQ(security::parse_not_after("Jan 1 00:00:00 2030 GMT"), t);
  // Apart from the empty text, each entry breaks one thing: an unknown month, another zone, a day
  // that month lacks, hour 24, a one-digit hour, a lower-case month, a two-digit year, a letter in
  // the day, and text after the zone.
  for (const char* bad : {"", "Foo 1 00:00:00 2030 GMT", "Jan 1 00:00:00 2030 UTC", "Feb 30 00:00:00 2030 GMT",
                          "Jan 1 24:00:00 2030 GMT", "Jan 1 0:00:00 2030 GMT", "jan 1 00:00:00 2030 GMT",
                          "Jan 1 00:00:00 30 GMT", "Jan x1 00:00:00 2030 GMT", "Jan 1 00:00:00 2030 GMT extra"})
    EXPECT_FALSE(security::parse_not_after(bad)) << bad;

  const std::string out = "notAfter=Jan  1 00:00:00 2030 GMT\nsubject= CN = x \nissuer=CN = ca\n";
  // Days are cut toward zero, so five hours before and five hours after the expiry both give 0.
  // The status therefore has to come from the time itself and not from the day count. After 25
  // hours the count is -1. At 29 days and 23 hours the certificate is still "expiring", and from
  // 30 full days it is "valid".
  struct Case {
    int64_t now_offset;  // seconds before the expiry
    json days;
    const char* status;
  } cases[] = {
      {-5 * 3600, 0, "expired"},  // five hours past its end: not a whole day, yet over
      {5 * 3600, 0, "expiring"},
      {-25 * 3600, -1, "expired"},
      {29 * 86400 + 23 * 3600, 29, "expiring"},
      {30 * 86400, 30, "valid"},
  };
  for (const auto& c : cases) {
    // Subtracting the offset puts the clock before the expiry for positive values and after it for
    // negative ones.
    json row = security::certificate_row("/etc/ssl/certs/a.pem", out, t - c.now_offset, "/home/u");
    EXPECT_EQ(row["days_left"], c.days) << c.now_offset;
    EXPECT_EQ(row["status"], c.status) << c.now_offset;
  }
  json row = security::certificate_row("/etc/ssl/certs/a.pem", out, t, "/home/u");
  EXPECT_EQ(row["not_after"], "Jan  1 00:00:00 2030 GMT");  // the double blank kept
  EXPECT_EQ(row["subject"], "CN = x");
  EXPECT_EQ(row["issuer"], "CN = ca");
  EXPECT_EQ(row["custom"], false);
  // An unreadable date and a missing subject give nulls, not an error. The path shares only its
  // first letters with /usr/local, so a folder must match as a whole component. The empty home
  // must not count as a prefix of every path either.
  json odd = security::certificate_row("/usr/localx/a.crt", "notAfter=soon\n", t, "");
  EXPECT_EQ(odd["status"], "unknown");
  EXPECT_TRUE(odd["days_left"].is_null());
  EXPECT_TRUE(odd["subject"].is_null());
  EXPECT_EQ(odd["custom"], false);
  // The custom flag rests on the path alone, so it is set even though openssl's output is empty.
  EXPECT_EQ(security::certificate_row("/usr/local/share/ca-certificates/a.crt", "", t, "")["custom"], true);
  EXPECT_EQ(security::certificate_row("/home/u/.config/certs/a", "", t, "/home/u")["custom"], true);
  // "/home/ux" begins with "/home/u" as text but lies outside that folder.
  EXPECT_EQ(security::certificate_row("/home/ux/a", "", t, "/home/u")["custom"], false);

  // The rows go in unsorted. The fewest days left come first, so -3 leads, the two rows with 5
  // follow as a and then c, and the row with null days goes last.
  json rows = json::array({{{"days_left", nullptr}, {"path", "u"}, {"status", "unknown"}},
                           {{"days_left", 5}, {"path", "a"}, {"status", "expiring"}},
                           {{"days_left", -3}, {"path", "b"}, {"status", "expired"}},
                           {{"days_left", 5}, {"path", "c"}, {"status", "expiring"}}});
  json d = security::certificates_data(rows);
  std::vector<std::string> order;
  for (const auto& r : d["certificates"]) order.push_back(r["path"]);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "u"}));
  // Counts go by status; the "unknown" row is in neither count.
  EXPECT_EQ(d["expired"], 1);
  EXPECT_EQ(d["expiring"], 2);
}

TEST(SecCerts, CandidatesAndTheAuditWithAFakeOpenssl) {
  zorq_test::TempDir tmp, tools;
  // The home lies beside the root and not inside it. System candidates are shown with the root
  // removed, while those from the home keep their full path.
  const fs::path root = tmp.path / "root", home = tmp.path / "home";
  const fs::path local = root / "usr/local/share/ca-certificates", system = root / "etc/ssl/certs";
  // Writes the text that openssl would print and not a real certificate. The fake openssl below
  // just prints the file back.
  auto cert = [](const fs::path& p, const std::string& not_after) {
    zorq_test::write_file(p, "notAfter=" + not_after + "\nsubject=CN = " + p.filename().string() + "\nissuer=CN = ca\n");
  };
  cert(local / "mine.crt", "Jan  1 00:00:00 2031 GMT");
  // The suffix test is case-sensitive, so this file is not a candidate. The hidden file, the .txt
  // file and the link inside the system folder are left out as well.
  cert(local / "upper.PEM", "Jan  1 00:00:00 2031 GMT");
  cert(system / "ca.pem", "Jan  1 00:00:00 2029 GMT");
  cert(system / ".hidden", "Jan  1 00:00:00 2029 GMT");
  fs::create_symlink(system / "ca.pem", system / "link.pem");
  zorq_test::write_file(system / "ca.txt", "x");
  // This folder of the home accepts a name without a certificate suffix. The date "never" can't be
  // parsed, which later gives an "unknown" row.
  cert(home / ".config/certs/README", "never");
  zorq_test::write_file(home / ".config/certs/broken.crt", "FAIL");
  fs::create_directories(home / ".local/share/certs");
  // Opening a pipe for reading blocks until a writer appears, so the search must pass it over or
  // the audit could hang.
  ASSERT_EQ(::mkfifo((home / ".local/share/certs/pipe.pem").c_str(), 0600), 0);
  // Points at the same file as link.pem, but a link in the home is kept, even though its target is
  // a candidate too.
  fs::create_symlink(system / "ca.pem", home / ".local/share/certs/linked.pem");

  auto candidates = security::certificate_candidates(core::Host{.root = root}, home);
  std::vector<std::string> shown;
  for (const auto& c : candidates) shown.push_back(c.path);
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  // The order that does matter is checked separately below.
  std::sort(shown.begin(), shown.end());
  const std::string h = home.string();
  std::vector<std::string> want = {"/etc/ssl/certs/ca.pem", "/usr/local/share/ca-certificates/mine.crt",
                                   h + "/.config/certs/README", h + "/.config/certs/broken.crt",
                                   h + "/.local/share/certs/linked.pem"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(shown, want);
  // System folders come first, /usr/local before /etc/ssl/certs.
  ASSERT_EQ(candidates.size(), 5u);
  // The path is what the user sees, without the root; the file is the real location to open.
  EXPECT_EQ(candidates[0].path, "/usr/local/share/ca-certificates/mine.crt");
  EXPECT_EQ(candidates[0].file, (local / "mine.crt").string());
  EXPECT_EQ(candidates[1].path, "/etc/ssl/certs/ca.pem");

  // A fixed clock makes the day counts exact. Neither 2029 nor 2030 is a leap year, so the 2029
  // date is 365 days past and the 2031 date 365 days ahead.
  const std::time_t now = *security::parse_not_after("Jan  1 00:00:00 2030 GMT");
  // The tools folder is still empty, so openssl can't be found. This has to run before the fake is
  // written.
  EXPECT_EQ(security::certs_for(zorq_test::tools_host({tools.path}, root), home, now).value["_availability"]["status"],
            "missing_dependency");

  // The fake prints the file's text; a file beginning FAIL exits 1.
  ssc_tool(tools.path, "openssl",
           "[ \"$1 $2 $3 $4 $5 $6\" = 'x509 -noout -enddate -subject -issuer -in' ] || exit 9\n"
           "case \"$(head -c 4 \"$7\")\" in FAIL) exit 1;; esac\ncat \"$7\"\n");
  json r = security::certs_for(zorq_test::tools_host({tools.path}, root), home, now).value;
  ASSERT_EQ(r["_availability"]["status"], "available");
  std::vector<std::string> rows;
  for (const auto& c : r["data"]["certificates"])
    rows.push_back(c["path"].get<std::string>() + " " + c["status"].get<std::string>() + " " + c["days_left"].dump() +
                   (c["custom"].get<bool>() ? " custom" : ""));
  // broken.crt has no row, because openssl fails on it. The README keeps its row, with null days,
  // and sorts last. The linked certificate is custom because of its own place in the home,
  // although its target is a system file.
  EXPECT_EQ(rows, (std::vector<std::string>{"/etc/ssl/certs/ca.pem expired -365",
                                            h + "/.local/share/certs/linked.pem expired -365 custom",
                                            "/usr/local/share/ca-certificates/mine.crt valid 365 custom",
                                            h + "/.config/certs/README unknown null custom"}));
  EXPECT_EQ(r["data"]["expired"], 2);
  EXPECT_EQ(r["data"]["expiring"], 0);

  // The query counts the days left to its host's clock.
  core::Host host = zorq_test::tools_host({tools.path}, root);
  // The clock is in milliseconds and now is in seconds. Widening to 64 bits before the
  // multiplication keeps the product from overflowing where time_t is narrower.
  host.wall_ms = [now] { return int64_t(now) * 1000; };
  const json dated = security::certs(host).value;
  ASSERT_EQ(dated["data"]["certificates"].size(), 2u);
  // Looks the row up by its path, so the check doesn't depend on the order.
  for (const auto& c : dated["data"]["certificates"]) {
    if (c["path"] == "/etc/ssl/certs/ca.pem") {
      EXPECT_EQ(c["days_left"], -365);
    }
  }
}
