// The Debian package listing: the manual set, maintainer names and the rows
// built from dpkg-query lines; apt-mark and dpkg-query as fake tools.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/packages.hpp"
#include "support/fixtures.hpp"

TEST(SoftwareManualPackages, LinesAsPrintedOrNothing) {
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // The carriage return after vim is removed and the second bash falls together with the first
    // in the set. The architecture in "wine32:i386" stays, since apt_row looks names up in that
    // form too.
    tools.prints("apt-mark", "bash\nwine32:i386\nvim\r\nbash\n");
    EXPECT_EQ(software::manual_packages(tools.host()), (std::unordered_set<std::string>{"bash", "wine32:i386", "vim"}));
    // The log holds this one line, so the set comes from a single run of apt-mark with no further
    // arguments.
    EXPECT_EQ(tools.calls(), "apt-mark showmanual\n");
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // Exit code 3 with two good-looking lines: the code is checked before the output is used.
    tools.prints("apt-mark", "bash\nvim\n", 3);  // a failed listing marks nothing manual
    EXPECT_TRUE(software::manual_packages(tools.host()).empty());
  }
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  // A missing apt-mark gives the same empty set as a failed one; the caller gets no error to tell
  // them apart.
  EXPECT_TRUE(software::manual_packages(none.host()).empty());
}

TEST(SoftwareMaintainerName, NameBeforeTheAddressTrimmedAndUnquoted) {
  // The name ends at the first "<", so "A <b> <c>" gives A, and an address alone gives an empty
  // name. Blanks are trimmed before the quotes are removed, not after, which is why those inside
  // the quotes stay. Quotes go however many there are, and the no-break space U+00A0 counts as a
  // blank.
  struct Case {
    const char* value;
    const char* name;
  } cases[] = {
      {"Ubuntu Developers <ubuntu-devel-discuss@lists.ubuntu.com>", "Ubuntu Developers"},
      {"\"Jo Doe\" <jo@example.org>", "Jo Doe"},
      {"  Team Without Address  ", "Team Without Address"},
      {"\"\"Doubly quoted\"\"", "Doubly quoted"},
      {"\" Inner blanks stay \" <x@y>", " Inner blanks stay "},
      {"<only@address>", ""},
      {"A <b> <c>", "A"},
      {"", ""},
      {"\"", ""},
      {"Zoë Ünïcode\u00a0<z@x>", "Zoë Ünïcode"},
  };
  for (const auto& c : cases) EXPECT_EQ(software::maintainer_name(c.value), c.name) << c.value;
}

namespace {
namespace fs = std::filesystem;
using core::json;

// Sets both times, on the link itself when p is a link. The dangling linked.list needs
// AT_SYMLINK_NOFOLLOW: following it would fail, because its target does not exist.
void set_mtime(const fs::path& p, int64_t secs) {
  timespec t[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// An info folder: bash, a foreign-architecture libc6, a package whose list
// file is a dangling link, and files that are not list files.
void apt_info_fixture(const fs::path& root) {
  const fs::path info = root / "var/lib/dpkg/info";
  zorq_test::write_file(info / "bash.list", "/bin/bash\n");
  set_mtime(info / "bash.list", 1700000000);
  // The file name carries the architecture after a colon; install_times files it under plain
  // "libc6".
  zorq_test::write_file(info / "libc6:i386.list", "");
  set_mtime(info / "libc6:i386.list", 1600000000);
  // This and the next two must be ignored: another ending, the bare word "list" without a dot, and
  // ".list" followed by a further ending.
  zorq_test::write_file(info / "bash.md5sums", "");
  zorq_test::write_file(info / "list", "");
  zorq_test::write_file(info / "vim.list.bak", "");
  // The target is never created, so a time can only come from the link itself.
  fs::create_symlink(root / "nowhere", info / "linked.list");
  set_mtime(info / "linked.list", 1500000000);
}

// Builds one line as the dpkg-query format prints it: status, name, version, architecture, size in
// KiB, section, maintainer and summary, separated by tabs and without a line feed. The status is
// three characters wide, hence the trailing blank in "ii ".
std::string apt_line(const std::string& status, const std::string& name, const std::string& arch = "amd64",
                     const std::string& size = "12", const std::string& summary = "sum") {
  return status + "\t" + name + "\t1.0\t" + arch + "\t" + size + "\tutils\tJo <j@x>\t" + summary;
}
}  // namespace

TEST(SoftwareAptRow, FieldsSizesAndLookups) {
  // The context holds the install times by plain name, then the manual set, in which a name may
  // carry an architecture.
  software::AptContext ctx{{{"bash", 1700000000}}, {"bash", "libc6:i386", "wine:armhf"}};
  // The summary ends at the next tab, so the extra fields are cut off. The size of 12 KiB becomes
  // 12 * 1024 = 12288 bytes.
  auto row = software::apt_row(ctx, apt_line("ii ", "bash", "amd64", "12", "GNU shell\textra\tfields"));
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (json{{"name", "bash"}, {"version", "1.0"}, {"arch", "amd64"}, {"size", 12288},
                         {"section", "utils"}, {"maintainer", "Jo <j@x>"}, {"summary", "GNU shell"},
                         {"installed", 1700000000}, {"manual", true}, {"source", "apt"}}));

  // The upper edge is the multiplication, not the parsing. 18014398509481983 is 2^54 - 1, and
  // times 1024 it just fits in 64 bits; one more would give 2^64, so the size is 0 instead of a
  // wrapped number. Signs without digits, negative numbers and inner blanks also give 0.
  struct SizeCase {
    const char* field;
    uint64_t bytes;
  } sizes[] = {{"12", 12288},  {"+12", 12288}, {"-", 0},  {"-3", 0}, {"word", 0}, {"", 0},
               {"+", 0},       {"1 2", 0},     {"18014398509481983", 18014398509481983ull * 1024},
               {"18014398509481984", 0}, {"99999999999999999999999", 0}};
  for (const auto& c : sizes)
    EXPECT_EQ(software::apt_row(ctx, apt_line("ii ", "x", "all", c.field))->at("size"), c.bytes) << c.field;

  // Manual by plain name, or by the name with its own architecture only.
  EXPECT_EQ(software::apt_row(ctx, apt_line("ii ", "libc6", "i386"))->at("manual"), true);
  // The manual set names libc6 for i386 only, so the amd64 package of the same name is not manual.
  // In the same way wine:armhf does not mark wine on i386.
  EXPECT_EQ(software::apt_row(ctx, apt_line("ii ", "libc6", "amd64"))->at("manual"), false);
  EXPECT_EQ(software::apt_row(ctx, apt_line("ii ", "wine", "i386"))->at("manual"), false);
  // A package without a known list file has a null time, not 0, which would read as 1970.
  EXPECT_EQ(software::apt_row(ctx, apt_line("ii ", "vim"))->at("installed"), nullptr);

  // Eight fields are required. The next line has the final tab, so its summary is present but
  // empty, and the row is kept.
  EXPECT_EQ(software::apt_row(ctx, "ii \tbash\t1\tamd64\t1\tutils\tJo"), std::nullopt);  // seven fields
  EXPECT_EQ(software::apt_row(ctx, "ii \tbash\t1\tamd64\t1\tutils\tJo\t")->at("summary"), "");
  EXPECT_EQ(software::apt_row(ctx, ""), std::nullopt);
}

TEST(SoftwareAptRow, InstalledAndHeldPackagesOnlyInOrder) {
  software::AptContext ctx;
  // Of the states here only "ii " and "hi " make rows. The short line is dropped without ending
  // the listing, and the carriage return after the last line does no harm.
  const std::string listing = apt_line("ii ", "a") + "\n" + apt_line("hi ", "held") + "\n" +
                              apt_line("rc ", "removed") + "\n" + apt_line("iU ", "unpacked") + "\n" +
                              apt_line("iF ", "failed") + "\n" + "ii \tshort\n" + apt_line("un ", "never") +
                              "\n" + apt_line("ii ", "z") + "\r\n";
  std::vector<std::string> names;
  for (const auto& r : software::apt_rows(ctx, listing)) names.push_back(r["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "held", "z"}));
  EXPECT_EQ(software::apt_rows(ctx, ""), json::array());
}

TEST(SoftwareAptInstallTimes, ListFilesByPlainName) {
  zorq_test::TempDir root;
  apt_info_fixture(root.path);
  auto t = software::install_times(root.path / "var/lib/dpkg/info");
  // "libc6:i386.list" is keyed as libc6, and linked has the link's own time, although its target
  // is missing.
  EXPECT_EQ(t, (software::InstallTimes{{"bash", 1700000000}, {"libc6", 1600000000}, {"linked", 1500000000}}));
  // A name that is not UTF-8 is keyed by its repaired text.
  zorq_test::write_file(root.path / "var/lib/dpkg/info/b\xff" "d.list", "");
  EXPECT_TRUE(software::install_times(root.path / "var/lib/dpkg/info").contains("b\uFFFDd"));
  // A missing folder gives an empty table and no error, so the rows then only lack their times.
  EXPECT_TRUE(software::install_times(root.path / "missing").empty());
}

TEST(SoftwareAptQuery, ToolsAndInfoFolderJoined) {
  zorq_test::TempDir root;
  apt_info_fixture(root.path);
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // Three packages are printed but "old" is only a removed one with its configuration left, so
    // two rows are expected.
    tools.prints("dpkg-query", apt_line("ii ", "bash") + "\n" + apt_line("hi ", "libc6", "i386") + "\n" +
                                   apt_line("rc ", "old") + "\n");
    tools.prints("apt-mark", "libc6:i386\n");
    json r = software::apt_installed(tools.host(root.path)).value;
    EXPECT_EQ(r["_availability"]["status"], "available");
    ASSERT_EQ(r["data"].size(), 2u) << r;
    EXPECT_EQ(r["data"][0]["installed"], 1700000000);
    // bash is not among the names apt-mark printed, while libc6 matches there with its
    // architecture, so the second row is manual.
    EXPECT_EQ(r["data"][0]["manual"], false);
    // The time comes from libc6:i386.list, found through the plain name.
    EXPECT_EQ(r["data"][1]["installed"], 1600000000);
    EXPECT_EQ(r["data"][1]["manual"], true);
    // The order of the fields in this format is the order in which apt_row reads them. Changing
    // one without the other would put values under the wrong names, so the whole argument is
    // pinned.
    EXPECT_NE(tools.calls().find("dpkg-query -W -f=${db:Status-Abbrev}\t${Package}\t${Version}\t${Architecture}\t"
                                 "${Installed-Size}\t${Section}\t${Maintainer}\t${binary:Summary}\n"),
              std::string::npos)
        << tools.calls();
  }
  {
    // No apt-mark, no info folder: nothing manual, no times; an empty database is an empty list.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("dpkg-query", apt_line("ii ", "bash") + "\n");
    json r = software::apt_installed(tools.host(root.path / "elsewhere")).value;
    EXPECT_EQ(r["data"][0]["manual"], false);
    EXPECT_EQ(r["data"][0]["installed"], nullptr);
    // Giving the tool a new reply replaces the one before it, so the same fake can serve the three
    // cases in turn.
    tools.prints("dpkg-query", "");
    EXPECT_EQ(software::apt_installed(tools.host(root.path)).value["data"], json::array());
    // A failed listing is not "nothing installed".
    tools.prints("dpkg-query", apt_line("ii ", "bash") + "\n", 2);
    json failed = software::apt_installed(tools.host(root.path)).value;
    EXPECT_EQ(failed["_availability"], json({{"status", "unsupported"}, {"reason", "dpkg-query exited with code 2"}}));
    // The data is null and not an empty list, although a complete line was printed before the
    // failure; a caller can thus tell a failure from an empty database.
    EXPECT_EQ(failed["data"], nullptr);
  }
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  json r = software::apt_installed(none.host(root.path)).value;
  EXPECT_EQ(r["_availability"]["status"], "unsupported");
  // The reason differs from the failed run above: here the tool could not be started at all, so
  // there is no exit code to report.
  EXPECT_EQ(r["_availability"]["reason"], "'dpkg-query' is not installed");
  EXPECT_EQ(r["data"], nullptr);
}

TEST(SoftwareStatusLines, RemovedNamesAndAbnormalStates) {
  // The name is the second word of the line, with its architecture kept, because a plain libfoo1
  // could mean another architecture's package.
  EXPECT_EQ(software::removed_package_name("rc  libfoo1:i386"), "libfoo1:i386");
  // No-break and em spaces separate words like ordinary blanks, and anything after the name is
  // ignored.
  EXPECT_EQ(software::removed_package_name("rc\u00a0\u2003pkg extra"), "pkg");
  // A state with no name after it gives nothing, not an empty name.
  EXPECT_EQ(software::removed_package_name("rc "), std::nullopt);
  EXPECT_EQ(software::removed_package_name(""), std::nullopt);

  // The first letter is the wanted state and the second the actual one. Normal pairs here are ii,
  // hi, rc and un. "pi" is abnormal although the package is installed, because its removal is
  // still to come. A line too short to hold both letters also counts as abnormal.
  struct Case {
    const char* line;
    bool abnormal;
  } cases[] = {{"ii  bash", false}, {"hi  held", false}, {"rc  old", false}, {"un  never", false},
               {"iU  unpacked", true}, {"iF  failed", true}, {"it  triggers", true}, {"iW  awaiting", true},
               {"hU  held-unpacked", true}, {"hF  held-failed", true}, {"pi  purge-wanted", true},
               {"i", true}, {"", true}};
  for (const auto& c : cases) EXPECT_EQ(software::is_abnormal_state(c.line), c.abnormal) << c.line;
}

TEST(SoftwareFailedEntries, ErrorsInOrderUpToTheLimit) {
  json history = json::array();
  for (int i = 0; i < 25; ++i) history.push_back({{"id", i}, {"error", "E: " + std::to_string(i)}});
  // Each insertion goes to the front, so the final order is -3, the plain text, -2, -1, then 0 to
  // 24. Of the first four only -3 counts: a null error, a missing one and an entry that is not an
  // object are passed over.
  history.insert(history.begin(), json{{"id", -1}, {"error", nullptr}});
  history.insert(history.begin(), json{{"id", -2}});
  history.insert(history.begin(), json("not an object"));
  history.insert(history.begin(), json{{"id", -3}, {"error", false}});
  json failed = software::failed_history_entries(history, 20);
  ASSERT_EQ(failed.size(), 20u);
  EXPECT_EQ(failed[0]["id"], -3);  // false is a value, not an absent error
  EXPECT_EQ(failed[1]["id"], 0);
  // One entry for -3 and nineteen for 0 to 18 make the limit of 20; the ids 19 to 24 are cut off.
  EXPECT_EQ(failed[19]["id"], 18);
  // Anything but an array gives an empty list, and so does a limit of 0.
  EXPECT_EQ(software::failed_history_entries(json::object(), 20), json::array());
  EXPECT_EQ(software::failed_history_entries(history, 0), json::array());

  // The status must be exactly "Error", so the lower-case one, a missing status and the bare
  // number are skipped. With the limit 2 the ids 1 and 5 are taken and 6 is left out.
  json changes = json::array({{{"id", "1"}, {"status", "Error"}}, {{"id", "2"}, {"status", "error"}},
                              {{"id", "3"}, {"status", "Done"}}, {{"id", "4"}}, 7, {{"id", "5"}, {"status", "Error"}},
                              {{"id", "6"}, {"status", "Error"}}});
  json picked = software::failed_snap_changes(changes, 2);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0]["id"], "1");
  EXPECT_EQ(picked[1]["id"], "5");
  EXPECT_EQ(software::failed_snap_changes(nullptr, 20), json::array());
}

// dpkg's database folder read the way dpkg-query -L answers, or left to the
// tool wherever it would print something else.
TEST(SoftwareDpkgFileList, TheListOrTheTool) {
  // A session with no variables of its own.
  core::Host plain;
  // Sets an environment that is present but empty. This differs from having none: variables are
  // then looked up here and not in the test's own process, as the last check with DPKG_ADMINDIR
  // shows.
  plain.environment.emplace();
  zorq_test::TempDir tmp;
  const auto admin = tmp.path;
  // The indented "Package: zsh" continues bash's description and must not start an entry. The last
  // entry has no line feed at its end and must still be read.
  zorq_test::write_file(admin / "status",
                        "Package: bash\nStatus: install ok installed\nArchitecture: amd64\n"
                        "Description: shell\n Package: zsh\n\n"
                        "Package: libfoo1\nStatus: install ok installed\nMulti-Arch: same\nArchitecture: amd64\n\n"
                        "Package: gone\nStatus: purge ok not-installed\nArchitecture: amd64\n\n"
                        "Package: twice\nStatus: install ok installed\nMulti-Arch: same\nArchitecture: amd64\n\n"
                        "Package: twice\nStatus: install ok installed\nMulti-Arch: same\nArchitecture: i386\n\n"
                        "Package: conf\nStatus: deinstall ok config-files\nArchitecture: all\n\n"
                        "Package: empty\nStatus: install ok installed\nArchitecture: all\n\n"
                        "Package: diverted\nStatus: install ok installed\nArchitecture: all\n\n"
                        "Package: odd\nStatus: install ok installed\nArchitecture: all\n\n"
                        "Package: bash-doc\nStatus: install ok installed\nArchitecture: all");
  const std::string bash = "/.\n/bin\n/bin/bash\n/usr/share/doc/bash\n";
  zorq_test::write_file(admin / "info/bash.list", bash);
  zorq_test::write_file(admin / "info/bash-doc.list", "/.\n/usr/share/doc/bash-doc\n");
  zorq_test::write_file(admin / "info/libfoo1:amd64.list", "/.\n/usr/lib/libfoo.so.1\n");
  // The status file says Multi-Arch: same, so the list named with the architecture is the right
  // one; reading this file would give "/stale".
  zorq_test::write_file(admin / "info/libfoo1.list", "/stale\n");
  // The list file exists, but the status says not installed, and the status decides.
  zorq_test::write_file(admin / "info/gone.list", "/.\n/gone\n");
  zorq_test::write_file(admin / "info/twice:amd64.list", "/.\n/a\n");
  zorq_test::write_file(admin / "info/conf.list", "/etc/conf.d\n/etc/conf.d/x\n");
  zorq_test::write_file(admin / "info/empty.list", "");
  zorq_test::write_file(admin / "info/diverted.list", "/.\n/usr/bin/tool\n");
  zorq_test::write_file(admin / "info/odd.list", "/.\n/usr/share/odd/\n");
  // Diversions come as three lines each: the path, where it is moved to, and the package. The path
  // is in the list of the package "diverted".
  zorq_test::write_file(admin / "diversions", "/usr/bin/tool\n/usr/bin/tool.real\nother\n");
  std::filesystem::create_directories(admin / "updates");
  // No value means that the answer must come from the tool, not that the package has no files. It
  // is the choice whenever the folder alone might not give the tool's exact text, and also for
  // names with an architecture, an empty name or a path such as "../bash", which would otherwise
  // leave the info folder.
  const struct {
    const char* name;
    std::optional<std::string> list;
  } cases[] = {
      {"bash", bash},
      {"bash-doc", "/.\n/usr/share/doc/bash-doc\n"},       // a longer name's entry is its own
      {"libfoo1", "/.\n/usr/lib/libfoo.so.1\n"},           // Multi-Arch: same lists under name:arch
      {"conf", "/etc/conf.d\n/etc/conf.d/x\n"},            // configuration files left: still listed
      {"gone", std::nullopt},                              // not installed: the tool says so
      {"zsh", std::nullopt},                               // no entry (only a description line names it)
      {"twice", std::nullopt},                             // two architectures: the tool decides
      {"empty", std::nullopt},                             // the tool prints a note instead
      {"diverted", std::nullopt},                          // the tool adds the diversion's line
      {"odd", std::nullopt},                               // a trailing slash the tool drops
      {"bash:amd64", std::nullopt},
      {"", std::nullopt},
      {"../bash", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(software::dpkg_file_list(plain, c.name, admin), c.list) << c.name;

  // A journal entry dpkg has not folded into the status file yet.
  zorq_test::write_file(admin / "updates/0000", "Package: bash\nStatus: purge ok not-installed\n");
  EXPECT_EQ(software::dpkg_file_list(plain, "bash", admin), std::nullopt);
  // With the journal entry gone the list is given again, so the earlier refusal was not
  // remembered.
  std::filesystem::remove(admin / "updates/0000");
  EXPECT_EQ(software::dpkg_file_list(plain, "bash", admin), bash);
  {
    // The host's session sends dpkg elsewhere; this process's variable is not the host's.
    core::Host elsewhere = plain;
    // dpkg would use the folder in this variable, so the one passed in may not be what the tool
    // reads, and no list is given.
    elsewhere.environment = core::Host::Environment{{"DPKG_ADMINDIR", "/elsewhere"}};
    EXPECT_EQ(software::dpkg_file_list(elsewhere, "bash", admin), std::nullopt);
    zorq_test::ScopedEnv other("DPKG_ADMINDIR", "/elsewhere");
    EXPECT_EQ(software::dpkg_file_list(plain, "bash", admin), bash);
  }
  // bash.list is still there, but without the status file nothing shows that the package is
  // installed or which list applies.
  std::filesystem::remove(admin / "status");
  EXPECT_EQ(software::dpkg_file_list(plain, "bash", admin), std::nullopt);
}
