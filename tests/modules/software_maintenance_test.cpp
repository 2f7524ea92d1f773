// Package maintenance readers: APT sources, history records, licences,
// search helpers, package details, the dpkg lock and the manifest pieces.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/processes/package.hpp"
#include "features/package_details/details.hpp"
#include "modules/software/history.hpp"
#include "modules/software/licenses.hpp"
#include "core/store/manifest.hpp"
#include "modules/software/manifest.hpp"
#include "modules/software/repair.hpp"
#include "modules/software/repos.hpp"
#include "modules/software/search.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

TEST(SoftwareRepos, Deb822StanzasAndEdgeCases) {
  std::string text =
      "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nEnabled: No\n"
      "Signed-By: -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n\n"
      "URIs: https://ppa.launchpadcontent.net/x/y/ubuntu\n Types: deb\nEnabled: no\nSigned-By:\n -----BEGIN PGP\n"
      "  \n"
      "URIs: http://ignored.example\n\n"
      "Types: deb\nSuites: none\n";
  auto e = software::source_entries("/r/a.sources", text);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["enabled"], true);  // only the exact "no" disables
  EXPECT_EQ(e[0]["signed_by"], "(inline key)");
  EXPECT_EQ(e[0]["ppa"], false);
  EXPECT_EQ(e[1]["types"], nullptr);  // indented field not found
  EXPECT_EQ(e[1]["enabled"], false);
  EXPECT_EQ(e[1]["signed_by"], "");
  EXPECT_EQ(e[1]["ppa"], true);
  EXPECT_EQ(e[1]["uris"], "https://ppa.launchpadcontent.net/x/y/ubuntu");  // a blank-looking line joins stanzas
}

TEST(SoftwareRepos, OneLineEntriesAndIgnoredFiles) {
  std::string text = "# comment\n## deb http://a/ x main\n  deb-src http://b/ y main\n#not a source\noptions\n"
                     "deb [arch=amd64] http://ppa.launchpad.net/z/ubuntu jammy main\n";
  auto e = software::source_entries("/r/s.list", text);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]["line"], "deb http://a/ x main");
  EXPECT_EQ(e[0]["enabled"], false);
  EXPECT_EQ(e[1]["enabled"], true);
  EXPECT_EQ(e[2]["ppa"], true);
  EXPECT_TRUE(software::source_entries("/r/s.list.save", text).empty());
  EXPECT_TRUE(software::source_entries("/r/s.sources.bak", "URIs: x\n").empty());
}

TEST(SoftwareRepos, CredentialsMaskedOnTheWayOut) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"deb https://user:secret@host/debian x main", "deb https://user:***@host/debian x main"},
      {"https://host/debian", "https://host/debian"},
      {"https://user@host/", "https://user@host/"},
      {"a https://u:p@h/ b http://v:q@i/", "a https://u:***@h/ b http://v:***@i/"},
  };
  for (const auto& c : cases) EXPECT_EQ(software::mask_credentials(c.in), c.out) << c.in;

  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "etc/apt/sources.list", "deb https://me:pw@repo.example/ s main\n");
  zorq_test::write_file(root.path / "etc/apt/sources.list.d/p.sources",
                        "URIs: https://me:pw@ppa.launchpadcontent.net/a/b\n");
  zorq_test::write_file(root.path / "etc/apt/keyrings/k.gpg", "k");
  auto raw = software::repos_data(core::Host{.root = root.path});
  EXPECT_EQ(raw["repositories"][0]["line"], "deb https://me:pw@repo.example/ s main");  // checks see it whole
  auto shown = software::repos(core::Host{.root = root.path}).value["data"];
  EXPECT_EQ(shown["repositories"][0]["line"], "deb https://me:***@repo.example/ s main");
  EXPECT_EQ(shown["repositories"][1]["uris"], "https://me:***@ppa.launchpadcontent.net/a/b");
  EXPECT_EQ(shown["keyrings"].size(), 1u);
  EXPECT_EQ(shown["legacy_trusted_gpg"], false);
  EXPECT_EQ(software::manifest_ppas(software::masked_repos(raw)),
            std::vector<std::string>{"https://me:***@ppa.launchpadcontent.net/a/b"});
}

TEST(SoftwareHistory, RecordsNewestFirstAndPackageLists) {
  EXPECT_EQ(software::split_package_list(std::string("a:amd64 (1), b:amd64 (2, automatic), ")),
            json::array({"a:amd64 (1)", "b:amd64 (2, automatic)"}));
  EXPECT_EQ(software::split_package_list(std::string("a,,b")), json::array({"a", "", "b"}));
  EXPECT_EQ(software::split_package_list(std::nullopt), json::array());

  std::string log =
      "Start-Date: 1\nCommandline: apt install x --password=hunter2\nInstall: x (1)\nError: boom\n"
      "Start-Date: 1b\n\n"  // no blank line before the next record: one record, first fields win
      "junk\n\n"
      "Start-Date: 2\nEnd-Date: 2e\nRemove: y (1)\n";
  auto r = software::history_records(log);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["start"], "2");
  EXPECT_EQ(r[0]["end"], "2e");
  EXPECT_EQ(r[0]["remove"], json::array({"y (1)"}));
  EXPECT_EQ(r[1]["start"], "1");
  EXPECT_EQ(r[1]["error"], "boom");
  EXPECT_EQ(r[1]["command"].get<std::string>().find("hunter2"), std::string::npos);
}

TEST(SoftwareHistory, RotatedLogsOldestFirstGapsTolerated) {
  zorq_test::TempDir root;
  auto dir = root.path / "var/log/apt";
  zorq_test::write_file(dir / "history.log", "Start-Date: now\n");
  zorq_test::write_file(dir / "r3", "Start-Date: three\n");
  zorq_test::write_file(dir / "r7", "Start-Date: seven\n");
  ASSERT_EQ(std::system(("gzip -c " + (dir / "r3").string() + " > " + (dir / "history.log.3.gz").string()).c_str()), 0);
  ASSERT_EQ(std::system(("gzip -c " + (dir / "r7").string() + " > " + (dir / "history.log.7.gz").string()).c_str()), 0);
  auto r = software::history_records(software::history_text(core::Host{.root = root.path}));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["start"], "now");
  EXPECT_EQ(r[1]["start"], "three");

  // zcat runs for the one rotated file there is, never for the gaps.
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("zcat", "Start-Date: three\n");
  (void)software::history_text(tools.host(root.path));
  EXPECT_EQ(tools.calls(), "zcat -- " + (dir / "history.log.3.gz").string() + "\n");
}

TEST(SoftwareLicences, CopyrightFormatsAndCounts) {
  zorq_test::TempDir doc;
  zorq_test::write_file(doc.path / "dep5/copyright",
                        "Format: x\n\nFiles: *\nLicense: GPL-3+\n\nFiles: a\nLicense: GPL-3+\n  License: MIT\n"
                        "License: GPL-3+\nLicense: " + std::string(80, 'x') + "\nLicense:   \n");
  zorq_test::write_file(doc.path / "old/copyright", "This package is free software.\n");
  zorq_test::write_file(doc.path / "long/copyright", "License: " + std::string(85, 'y') + "\n");
  std::string listing =
      "ii\tdep5:amd64\t1\nii\told\t2\nhi\tmissing\t3\nrc\tgone\t4\nii\tlong\t5\nii\tdep5:i386\t1\nii\tshort\n";
  json snaps = json::array({{{"name", "s"}, {"version", "1"}, {"license", "MIT"}}, {{"name", "t"}}});
  auto d = software::licenses_data(listing, doc.path, snaps);
  auto& p = d["packages"];
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(p[0]["name"], "dep5");
  EXPECT_EQ(p[0]["licenses"], json::array({"GPL-3+"}));
  EXPECT_EQ(p[1]["licenses"], json::array({"Not machine-readable (see copyright file)"}));
  EXPECT_EQ(p[2]["name"], "missing");  // held counts as installed
  EXPECT_EQ(p[2]["licenses"], json::array({"No copyright file"}));
  EXPECT_EQ(p[3]["licenses"], json::array({"Not machine-readable (see copyright file)"}));
  EXPECT_EQ(p[4]["name"], "dep5");
  EXPECT_EQ(p[6]["licenses"], json::array({"unset"}));
  EXPECT_EQ(d["summary"][0], json({{"license", "GPL-3+"}, {"packages", 2}}));
  EXPECT_EQ(d["summary"][1], json({{"license", "Not machine-readable (see copyright file)"}, {"packages", 2}}));
}

TEST(SoftwareSearch, QueryCleaningAndSnapEncoding) {
  EXPECT_EQ(software::sanitize_query(std::string(100, 'a')), std::string(64, 'a'));
  EXPECT_EQ(software::sanitize_query(std::string(64, 'b') + "!!"), std::string(64, 'b'));
  EXPECT_EQ(software::sanitize_query("'\";;"), "");
  EXPECT_EQ(software::sanitize_query("g++ --help\t\n"), "g++ --help");
  EXPECT_EQ(software::sanitize_query(std::string("a\0b", 3)), "ab");
  EXPECT_EQ(software::snap_query_value("g++"), "g%2B%2B");
  EXPECT_EQ(software::snap_query_value("two words"), "two+words");
  EXPECT_EQ(software::snap_query_value("é"), "%C3%A9");
  EXPECT_FALSE(software::split_search_line("nothing here"));
  EXPECT_EQ(software::split_search_line("a - b - c")->second, "b - c");
  EXPECT_FALSE(software::flatpak_search_row("a\tb\tc\td"));
  EXPECT_EQ((*software::flatpak_search_row("a\tb\tc\td\te\tf"))["remote"], "e");
  EXPECT_TRUE(software::matches_query(json{{"name", "x"}, {"summary", "Web FIREfox"}}, "fire"));
  EXPECT_FALSE(software::matches_query(json{{"name", "org.X"}}, "fire"));
  auto row = software::snap_search_row(json{{"name", "n"}, {"channels", {{"stable", 1}, {"beta", 2}}}});
  EXPECT_EQ(row["channels"], json::array({"beta", "stable"}));
  EXPECT_EQ(software::snap_search_row(json{{"name", "n"}})["channels"], nullptr);
  auto rows = software::apt_search_rows("neovim - a\nvim-tiny - b\nno separator\nvim - c\ngvim - d\n", "vim",
                                        [](const std::string& n) { return n == "vim"; });
  std::vector<std::string> names;
  for (auto& r : rows) names.push_back(r["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"vim", "vim-tiny", "gvim", "neovim"}));
  EXPECT_EQ(rows[0]["installed"], true);
}

TEST(SoftwareSearch, BadInputAnsweredWithoutTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("apt-cache", "");
  tools.prints("flatpak", "");
  struct Case {
    std::string q, source, reason;
  } cases[] = {{"", "apt", "Enter at least 2 characters"},  {"!", "apt", "Enter at least 2 characters"},
               {"  a", "apt", "Enter at least 2 characters"}, {"a!", "snap", "Enter at least 2 characters"},
               {"vim", "APT", "Unknown source"}};
  for (const auto& c : cases) {
    auto e = software::search(tools.host(), c.q, c.source).value;
    EXPECT_EQ(e["_availability"]["reason"], c.reason) << c.q;
    EXPECT_EQ(e["data"], json::array());
  }
  EXPECT_EQ(tools.calls(), "");
  software::search(tools.host(), "--help", "flatpak");
  software::search(tools.host(), std::string(10000, 'x'), "apt");
  EXPECT_EQ(tools.calls(), "flatpak search --columns=application,name,description,version,remotes -- --help\n"
                           "apt-cache search --names-only -- " + std::string(64, 'x') + "\n");
}

TEST(SoftwareDetails, ReadersAndRefusals) {
  auto f = package_details::show_fields("Package: bash\nDescription: GNU\n more\n .\nEmpty:\n odd\nVersion: 5\n\nPackage: y\n");
  EXPECT_EQ(f["Package"], "y");
  EXPECT_EQ(f["Description"], "GNU\nmore\n.\nodd");
  auto v = package_details::policy_versions("bash:\n  Installed: (none)\n  Candidate: 5\n");
  EXPECT_FALSE(package_details::update_available(v));
  struct Case {
    std::optional<std::string> inst, cand;
    bool update;
  } cases[] = {{"1", "2", true}, {"1", "1", false}, {"1", std::nullopt, true}, {"1", "(none)", false},
               {std::nullopt, "2", false}};
  for (const auto& c : cases) EXPECT_EQ(package_details::update_available({c.inst, c.cand}), c.update);
  EXPECT_EQ(package_details::rdepends_entries("bash\nReverse Depends:\n  |a\n  b\n"), json::array({"a", "b"}));

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("apt-cache", "");
  struct Bad {
    std::string name, source, reason;
  } bad[] = {{"Bash", "apt", "Invalid package"},       {"-x", "apt", "Invalid package"},
             {std::string(41, 'a'), "snap", "Invalid snap"}, {"x;y", "flatpak", "Invalid app id"},
             {"bash", "deb", "Unknown source"}};
  for (const auto& b : bad) {
    auto e = package_details::details(tools.host(), b.name, b.source).value;
    EXPECT_EQ(e["_availability"]["reason"], b.reason) << b.name;
    EXPECT_EQ(e["data"], nullptr);
  }
  EXPECT_EQ(tools.calls(), "");
}

TEST(SoftwareDetails, CandidateRecordOfAllVersions) {
  // apt-cache show of every version, newest first, as it prints them.
  const std::string all =
      "Package: openssl\nVersion: 3.0.22-1\nDescription: Secure Sockets Layer toolkit\n This package\n .\n more\n"
      "Filename: pool/o/openssl_3.0.22-1_amd64.deb\n\n"
      "Package: openssl\nVersion: 3.0.19-1\nStatus: install ok installed\nDescription: old\n\n"
      "Package: openssl\nVersion: 3.0.17-1\r\nDescription: older\r\n\n";
  const auto newest = package_details::candidate_fields(all, "3.0.22-1");
  ASSERT_TRUE(newest);
  // The same fields as the candidate's record read alone.
  EXPECT_EQ(*newest, package_details::show_fields("Package: openssl\nVersion: 3.0.22-1\nDescription: Secure Sockets "
                                                  "Layer toolkit\n This package\n .\n more\n"
                                                  "Filename: pool/o/openssl_3.0.22-1_amd64.deb\n\n"));
  EXPECT_EQ((*newest)["Description"], "Secure Sockets Layer toolkit\nThis package\n.\nmore");
  const auto installed = package_details::candidate_fields(all, "3.0.19-1");
  ASSERT_TRUE(installed);
  EXPECT_EQ((*installed)["Status"], "install ok installed");
  EXPECT_EQ((*installed)["Description"], "old");
  EXPECT_EQ((*package_details::candidate_fields(all, "3.0.17-1"))["Description"], "older");  // CRLF lines
  // Nothing picked where the one record cannot be told: the caller asks apt.
  EXPECT_EQ(package_details::candidate_fields(all, "3.0.2"), std::nullopt);
  EXPECT_EQ(package_details::candidate_fields(all, "3.0.22"), std::nullopt);
  EXPECT_EQ(package_details::candidate_fields("", "1"), std::nullopt);
  EXPECT_EQ(package_details::candidate_fields("Package: a\nVersion: 1\n\nPackage: a\nVersion: 1\n", "1"), std::nullopt);
  EXPECT_EQ(package_details::candidate_fields("Package: a\nDescription: x\n Version: 1\n", "1"), std::nullopt);
}

TEST(ProcessesOfPackage, UsrMergeFormsAndDashDash) {
  std::string listing = "/.\n/bin\n/bin/bash\n/usr/bin/bashbug\n/usr/share/doc/bash\n/usr/lib/x/y.so\n";
  auto merged = processes::package_paths(listing, true);
  for (const char* p : {"/bin/bash", "/usr/bin/bash", "/usr/bin/bashbug", "/bin/bashbug", "/usr/lib/x/y.so", "/lib/x/y.so"})
    EXPECT_TRUE(merged.contains(p)) << p;
  EXPECT_FALSE(merged.contains("/usr/share/doc/bash"));
  EXPECT_FALSE(processes::package_paths(listing, false).contains("/usr/bin/bash"));

  std::vector<json> rows = {{{"pid", 1}, {"exe", "/usr/bin/bash"}, {"name", "bash"}},
                            {{"pid", 2}, {"exe", "/usr/bin/vi"}},
                            {{"pid", 3}, {"exe", "/usr/bin/bash"}, {"cpu", 1.5}}};
  auto out = processes::package_process_rows(merged, rows);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["pid"], 1);
  EXPECT_EQ(out[1]["mem"], nullptr);

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("dpkg-query", "/usr/share/doc/x\n");
  bool taken = false;
  auto snapshot = [&] {
    taken = true;
    return rows;
  };
  EXPECT_EQ(processes::of_package(tools.host(), "-x", snapshot), json::array());
  EXPECT_FALSE(taken);  // no program paths: no snapshot
  EXPECT_EQ(tools.calls(), "dpkg-query -L -- -x\n");
}

// The exe links of a process folder: a program of the package, another one,
// a kernel thread (no link), a process that is gone, and folders that are no
// process.
TEST(ProcessesOfPackage, RunsAnyReadsOneLinkPerProcess) {
  zorq_test::TempDir root;
  const auto proc = root.path / "proc";
  for (const char* dir : {"1", "2", "3", "self", "net"}) std::filesystem::create_directories(proc / dir);
  std::filesystem::create_symlink("/usr/bin/vi", proc / "1" / "exe");
  std::filesystem::create_symlink("/usr/lib/x/helper (deleted)", proc / "2" / "exe");
  std::filesystem::create_symlink("/usr/bin/bash", proc / "self" / "exe");
  std::filesystem::create_symlink("/usr/bin/bash", proc / "net" / "exe");
  struct Case {
    std::set<std::string> paths;
    bool runs;
  } cases[] = {
      {{"/usr/bin/vi"}, true},
      {{"/usr/bin/bash", "/bin/vi"}, false},  // only folders that are no process name bash
      {{"/usr/lib/x/helper"}, false},         // the table's exe keeps " (deleted)" too
      {{"/usr/lib/x/helper (deleted)"}, true},
      {{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(processes::runs_any(core::Host{.root = root.path}, c.paths), c.runs) << testing::PrintToString(c.paths);
  EXPECT_FALSE(processes::runs_any(core::Host{.root = root.path / "missing"}, {"/usr/bin/vi"}));
  // This process runs its own program.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(processes::runs_any(core::host(), {std::string(self, size_t(n))}));
}

TEST(SoftwareFailed, LocksFromProcLocks) {
  std::string locks =
      "1: POSIX  ADVISORY  WRITE 123 fe:01:4242 0 EOF\n"
      "1: -> POSIX  ADVISORY  WRITE 124 fe:01:9999 0 EOF\n"
      "2: OFDLCK ADVISORY  READ  -1 00:1a:77 0 EOF\nbroken line\n";
  auto held = software::held_locks(locks);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0], (software::HeldLock{0xfe, 1, 4242}));
  EXPECT_EQ(held[1], (software::HeldLock{0, 0x1a, 77}));

  EXPECT_TRUE(software::held_locks("1: POSIX ADVISORY WRITE 1 fe:01\n").empty());

  // A real lock on a file of a temporary root, through the same matching: the
  // root's /proc/locks is the kernel's.
  namespace fs = std::filesystem;
  zorq_test::TempDir root, bare;
  for (const auto& r : {root.path, bare.path}) {
    fs::create_directories(r / "proc");
    fs::create_symlink("/proc/locks", r / "proc/locks");
  }
  const core::Host host{.root = root.path};
  for (const char* name : {"var/lib/dpkg/lock-frontend", "var/lib/dpkg/lock"}) {
    auto lock = root.path / name;
    zorq_test::write_file(root.path / "var/lib/dpkg/lock-frontend", "");
    zorq_test::write_file(root.path / "var/lib/dpkg/lock", "");
    EXPECT_FALSE(software::dpkg_locked(host)) << name;
    {
      zorq_test::StoppedLockHolder holder(lock);
      ASSERT_GT(holder.pid, 0);
      EXPECT_TRUE(software::dpkg_locked(host)) << name;
      fs::remove(root.path / "proc/locks");
      EXPECT_FALSE(software::dpkg_locked(host)) << "unreadable /proc/locks";
      fs::create_symlink("/proc/locks", root.path / "proc/locks");
    }
    EXPECT_FALSE(software::dpkg_locked(host)) << name << " released";
  }
  EXPECT_FALSE(software::dpkg_locked(core::Host{.root = bare.path})) << "no lock files";
}

TEST(SoftwareFailed, GuidanceAndNames) {
  EXPECT_EQ(software::failure_guidance(" \n", json::array(), json::array(), json::array()), json::array());
  EXPECT_EQ(software::failure_guidance("", json::array({"hi x"}), json::array({1}), json::array({1})).size(), 3u);
  EXPECT_EQ(software::residual_names("rc a\nrc\nii b\nrc c:i386\n"), json::array({"a", "c:i386"}));
  EXPECT_EQ(software::local_names("a/now 1 amd64 [installed,local]\nb/stable 1 amd64 [installed]\n"),
            json::array({"a"}));
}

TEST(SoftwareManifest, SnapsAndPpas) {
  json snaps = json::array({{{"name", "a"}, {"type", "app"}, {"tracking-channel", "stable"}, {"confinement", "classic"}},
                            {{"name", "core"}, {"type", "base"}},
                            {{"name", "b"}, {"type", "app"}, {"confinement", "strict"}},
                            {{"name", "c"}}});
  auto s = software::manifest_snaps(snaps);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].classic);
  EXPECT_EQ(s[0].channel, "stable");
  EXPECT_EQ(s[1].channel, std::nullopt);
  EXPECT_FALSE(s[1].classic);
  json repos = {{"repositories", json::array({{{"ppa", true}, {"uris", 5}, {"line", "deb l"}},
                                              {{"ppa", true}},
                                              {{"ppa", false}, {"uris", "u"}},
                                              {{"ppa", true}, {"uris", "u2"}}})}};
  EXPECT_EQ(software::manifest_ppas(repos), (std::vector<std::string>{"deb l", "u2"}));
}

TEST(SoftwareManifest, FieldNamesAgreeWithTheReader) {
  using F = software::ManifestField;
  struct Case {
    const char* key;
    F field;
    json value;
  } cases[] = {{"created", F::created, "c"},
               {"hostname", F::hostname, "h"},
               {"release", F::release, "12"},
               {"apt", F::apt, json::array({"vim"})},
               {"snap", F::snap, json::array({{{"name", "hello"}}})},
               {"flatpak", F::flatpak, json::array({"org.x.Y"})},
               {"ppas", F::ppas, json::array({"https://ppa.launchpadcontent.net/a/b"})}};
  for (const auto& c : cases) {
    ASSERT_EQ(software::manifest_field(c.key), c.field) << c.key;
    // The member that name fills when read is the one manifest_field names.
    auto read = core::store::read_manifest(json{{c.key, c.value}});
    ASSERT_TRUE(read.ok()) << c.key;
    core::store::Manifest want;
    switch (c.field) {
      case F::created: want.created = c.value.get<std::string>(); break;
      case F::hostname: want.hostname = c.value.get<std::string>(); break;
      case F::release: want.release = c.value.get<std::string>(); break;
      case F::apt: want.apt = c.value.get<std::vector<std::string>>(); break;
      case F::snap: want.snap = {{"hello", std::nullopt, false}}; break;
      case F::flatpak: want.flatpak = c.value.get<std::vector<std::string>>(); break;
      case F::ppas: want.ppas = c.value.get<std::vector<std::string>>(); break;
    }
    EXPECT_EQ(*read, want) << c.key;
  }
  for (std::string_view other : {"", "Apt", "apt ", " apt", "snaps", "ppa", "created\n"})
    EXPECT_EQ(software::manifest_field(other), std::nullopt) << other;
  EXPECT_EQ(software::manifest_field(std::string_view("apt\0", 4)), std::nullopt);
  const unsigned char raw[] = {'p', 'p', 'a', 's'};
  EXPECT_EQ(software::manifest_field(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw)), F::ppas);
}

TEST(SoftwareDetails, AutomaticMarkFromTheMarksFileAndThePolicy) {
  const std::string marks =
      "Package: libfoo1\nArchitecture: amd64\nAuto-Installed: 1\n\n"
      "Package: bar\nArchitecture: amd64\nAuto-Installed: 0\n\n"
      "auto-installed: 1\npackage: baz\narchitecture: amd64\n\n"
      "Package: libfoo1\nArchitecture: i386\nAuto-Installed: 0\n\n"
      "Package: old\nAuto-Installed: 1\n\n"
      "Package: libfoo1-dev\nArchitecture: amd64\nAuto-Installed: 1";
  using R = package_details::MarkRecord;
  EXPECT_EQ(package_details::mark_records(marks, "libfoo1"), (std::vector<R>{{"amd64", true}, {"i386", false}}));
  EXPECT_EQ(package_details::mark_records(marks, "baz"), (std::vector<R>{{"amd64", true}}));  // any case and order
  EXPECT_EQ(package_details::mark_records(marks, "libfoo1-dev"), (std::vector<R>{{"amd64", true}}));  // no blank line after
  EXPECT_TRUE(package_details::mark_records(marks, "libfoo").empty());  // a longer name's record is not this one's
  EXPECT_TRUE(package_details::mark_records("", "libfoo1").empty());

  const auto policy = [](std::string head, std::string installed) {
    return head + "\n  Installed: " + installed + "\n  Candidate: 1.0\n  Version table:\n";
  };
  const std::optional<std::string> none, multi = "amd64\ni386\n", single = "amd64\n";
  const struct {
    const char* name;
    const std::optional<std::string>* arch;
    std::string policy;
    std::optional<bool> want;
  } cases[] = {
      {"libfoo1", &multi, policy("libfoo1:", "1.0"), true},            // the native record, marked
      {"libfoo1", &multi, policy("libfoo1:i386:", "1.0"), false},      // the picked i386 one is not
      {"libfoo1", &multi, policy("libfoo1:", "(none)"), false},        // not installed: apt-mark lists nothing
      {"libfoo1", &multi, policy("libfoo1:armhf:", "1.0"), false},     // no record of the picked one
      {"libfoo1", &none, policy("libfoo1:", "1.0"), std::nullopt},     // two records, native unnamed
      {"baz", &none, policy("baz:", "1.0"), true},                     // one architecture, one record
      {"baz", &single, policy("baz:", "1.0"), true},
      {"bar", &multi, policy("bar:", "1.0"), false},                   // no record marked: nothing asked
      {"qux", &multi, "", false},
      {"old", &multi, policy("old:", "1.0"), std::nullopt},            // a record without its architecture
      {"baz", &multi, "", false},                                      // no policy answer: not installed
      {"baz", &multi, policy("Package files:", "1.0"), std::nullopt},  // a first line naming another package
  };
  for (const auto& c : cases)
    EXPECT_EQ(package_details::auto_from_files(package_details::mark_records(marks, c.name), *c.arch, c.name, c.policy),
              c.want)
        << c.name << " / " << c.policy.substr(0, c.policy.find('\n'));
}
