// Trash, places, recent files, activity and recovery: the parsers on their
// edge cases and on mutated text, and the lists in a temporary home.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "core/util/text.hpp"
#include "modules/files/desk.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The name is used as given, without adding a suffix, so that a test can also write odd names such
// as a bare ".trashinfo".
void fd_info(const fs::path& trash, const std::string& name, const std::string& text) {
  zorq_test::write_file(trash / "info" / name, text);
}

// Both keys must be there: operator[] on a const json cannot add a missing key, and reading one is
// undefined behaviour.
std::string fd_status(const json& r) { return r["_availability"]["status"]; }

}  // namespace

TEST(FilesTrash, UrlDecode) {
  struct DecodeCase {
    std::string in, out;
  };
  // A full pair of hex digits in either case is decoded; a cut or non-hex escape stays as written.
  // "%FF" decodes to a byte that is not UTF-8, so it comes out as U+FFFD, the bytes EF BF BD. A
  // plus sign stays a plus, since it means a space in form data and not in a path.
  const DecodeCase cases[] = {
      {"/home/u/My%20File.txt", "/home/u/My File.txt"},
      {"/x/%C3%A9t%c3%a9", "/x/été"},
      {"/x/a%2", "/x/a%2"},
      {"/x/a%", "/x/a%"},
      {"/x/%zz", "/x/%zz"},
      {"/x/%FF", "/x/\xEF\xBF\xBD"},
      {"a+b", "a+b"},
      {"%41%42", "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::url_decode(c.in), c.out) << c.in;
}

TEST(FilesTrash, IdsAndInfoLines) {
  struct IdCase {
    std::string name;
    std::optional<std::string> id;
  };
  // One suffix is taken off, and just once, so "x.trashinfo.trashinfo" still names the trashed
  // file "x.trashinfo". What is left must be a usable file name: "..trashinfo" would leave "." and
  // "...trashinfo" would leave "..", which point at the data folder itself and at its parent.
  const IdCase cases[] = {
      {"f1.trashinfo", "f1"},
      {"x.trashinfo.trashinfo", "x.trashinfo"},
      {"plain", "plain"},
      {".trashinfo", std::nullopt},
      {"..trashinfo", std::nullopt},
      {"...trashinfo", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(files::trash_id(c.name), c.id) << c.name;
  // With CRLF line ends the carriage return must not end up in the values. The key comes twice
  // here and the first one wins; its value is percent-decoded, from "/a%20b" to "/a b".
  auto info = files::parse_trash_info("[Trash Info]\r\nPath=/a%20b\r\nDeletionDate=2024-01-02T03:04:05\r\nPath=/other\n");
  EXPECT_EQ(info.path, "/a b");
  EXPECT_EQ(info.deleted, "2024-01-02T03:04:05");
  // A key counts when "=" follows it directly. The space in "Path =" and the missing "=" after
  // DeletionDate leave both fields unset, which differs from set but empty.
  auto none = files::parse_trash_info("Path =/x\nDeletionDate\n");
  EXPECT_EQ(none.path, std::nullopt);
  EXPECT_EQ(none.deleted, std::nullopt);
}

TEST(FilesTrash, ItemsOfAFolder) {
  zorq_test::TempDir t;
  const fs::path trash = t.path / "Trash";
  fs::create_directories(trash / "info");
  fs::create_directories(trash / "files" / "folder");
  // The three sizes differ (4, 2 and 3 bytes), so a mix-up between items shows in the checks
  // below.
  zorq_test::write_file(trash / "files" / "old", "1234");
  zorq_test::write_file(trash / "files" / "folder" / "in", "12");
  zorq_test::write_file(trash / "files" / "x.trashinfo", "123");
  fd_info(trash, "old.trashinfo", "[Trash Info]\nPath=/h/old\nDeletionDate=2020-01-01T00:00:00\n");
  fd_info(trash, "folder.trashinfo", "[Trash Info]\nPath=/h/folder\nDeletionDate=2024-01-01T00:00:00\n");
  // This record has no data under "files". It is still listed, with exists false and size 0.
  fd_info(trash, "gone.trashinfo", "[Trash Info]\nPath=/h/gone\nDeletionDate=2023-01-01T00:00:00\n");
  fd_info(trash, "undated.trashinfo", "[Trash Info]\n");
  fd_info(trash, "x.trashinfo.trashinfo", "Path=/h/x.trashinfo\nDeletionDate=2021-01-01T00:00:00\n");
  // This name leaves an empty id, so it yields no item: seven records are written and six come
  // back. An empty id would join to the "files" folder itself and stand for the whole trash.
  fd_info(trash, ".trashinfo", "Path=/h/everything\n");
  // The date 2022 would put this item between "gone" (2023) and "x.trashinfo" (2021). That it
  // lands among the undated ones shows that its date was dropped together with the bad path.
  fd_info(trash, "bad.trashinfo", "Path=/h/\xff\nDeletionDate=2022\n");
  const json data = files::trash_items(trash);
  std::vector<std::string> ids;
  for (const auto& i : data["items"]) ids.push_back(i["id"]);
  // "bad" is read as empty, so it is undated too: those two keep the directory's order.
  ASSERT_EQ(ids.size(), 6u);
  // Newest deletion first: 2024, 2023, 2021, 2020. Items without a date follow, and as their own
  // order is not fixed, the last two are compared as a set.
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
            (std::vector<std::string>{"folder", "gone", "x.trashinfo", "old"}));
  EXPECT_EQ(std::set<std::string>(ids.begin() + 4, ids.end()), (std::set<std::string>{"bad", "undated"}));
  const json& folder = data["items"][0];
  EXPECT_TRUE(folder["dir"]);
  EXPECT_EQ(folder["size"], 2u);
  const json& gone = data["items"][1];
  EXPECT_FALSE(gone["exists"]);
  EXPECT_EQ(gone["size"], 0u);
  EXPECT_EQ(data["items"][2]["size"], 3u);  // its own data, not the "files" folder
  EXPECT_EQ(data["items"][4]["original_path"], nullptr);
  EXPECT_EQ(data["items"][5]["original_path"], nullptr);
  // 4 for "old", 2 inside "folder" and 3 for "x.trashinfo" make 9. The items without data add
  // nothing.
  EXPECT_EQ(data["total"], 9u);
  // A trash folder that does not exist is an empty trash and no error.
  EXPECT_EQ(files::trash_items(t.path / "none"), (json{{"items", json::array()}, {"total", 0}}));
}

// The trash of the account the host answers for, not of whoever runs the
// program: HOME names another, empty, folder.
TEST(FilesTrash, QueryAndSummaryInTheHostsHome) {
  zorq_test::TempDir home, elsewhere;
  zorq_test::ScopedEnv env("HOME", elsewhere.path.c_str());
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("gsettings", "", 1);  // schema missing: nothing on standard output
  core::Host host = tools.host();
  host.account = core::Host::Account{4242, "ann", home.path};
  const fs::path trash = home.path / ".local/share/Trash";
  ASSERT_EQ(files::trash_dir(host), trash);
  fs::create_directories(trash / "files");
  zorq_test::write_file(trash / "files" / "a", "12345");
  fd_info(trash, "a.trashinfo", "Path=/x/a\nDeletionDate=2024-05-05T05:05:05\n");
  const json r = files::trash(host).value;
  EXPECT_EQ(fd_status(r), "available");
  // Null stands for a setting that could not be read, which is not the same as switched off.
  EXPECT_EQ(r["data"]["auto_empty"], nullptr);
  EXPECT_EQ(r["data"]["total"], 5u);
  tools.add("gsettings", "echo called >> never\n");
  // The pair is the number of items, then their bytes: one file of five.
  ASSERT_EQ(files::trash_summary(host), (std::pair<uint64_t, uint64_t>{1, 5}));
  // Searching from the front and from the back gives the same position when the name occurs at
  // most once in the call log.
  EXPECT_EQ(tools.calls().find("gsettings"), tools.calls().rfind("gsettings"));  // only the query ran it
}

TEST(FilesPlaces, BookmarksAndOrder) {
  // The address ends at the first space and the rest of the line is the label, which may hold
  // spaces itself. Without a label the last part of the decoded path is the name. Of the seven
  // lines, the sftp, smb and empty ones are dropped, which leaves four.
  const json marks = files::bookmark_places(
      "file:///home/u/Work Work stuff\n"
      "file:///home/u/My%20Docs\n"
      "sftp://host/x Remote\n"
      "smb://srv/share\n"
      "file://\n"
      "\n"
      "file:/// \n");
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[0], (json{{"name", "Work stuff"}, {"path", "/home/u/Work"}, {"kind", "bookmark"}}));
  EXPECT_EQ(marks[1]["name"], "My Docs");
  EXPECT_EQ(marks[1]["path"], "/home/u/My Docs");
  EXPECT_EQ(marks[2]["path"], "");  // "file://" is seven bytes: kept, with no path
  EXPECT_EQ(marks[3]["name"], "");
  EXPECT_EQ(marks[3]["path"], "/");

  zorq_test::TempDir home;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  fs::create_directory(home.path / "Desk");
  // DESKTOP is set, DOCUMENTS points home (unset), MUSIC at a missing folder.
  tools.add("xdg-user-dir", "case $1 in DESKTOP) echo '" + (home.path / "Desk").string() + "';; DOCUMENTS) echo '" +
                                home.path.string() + "';; MUSIC) echo /nowhere;; esac\n");
  zorq_test::write_file(home.path / ".config/gtk-3.0/bookmarks", "file:///srv/data Data\n");
  const json list = files::places(tools.host()).value["data"];
  std::vector<std::string> kinds;
  for (const auto& p : list) kinds.push_back(p["kind"]);
  // The mounted volumes depend on the machine that runs the test, so they are counted and not
  // expected by name. The other five entries are home, Desk, the bookmark, the trash and the root.
  const size_t volumes = std::count(kinds.begin(), kinds.end(), "volume");
  EXPECT_EQ(kinds.size(), 5 + volumes);
  EXPECT_EQ(list[0], (json{{"name", "Home"}, {"path", home.path.string()}, {"kind", "home"}}));
  EXPECT_EQ(list[1], (json{{"name", "Desk"}, {"path", (home.path / "Desk").string()}, {"kind", "xdg"}}));
  EXPECT_EQ(list[2]["name"], "Data");
  // Counted from the end, because the volumes stand between the bookmarks and the trash in unknown
  // number.
  EXPECT_EQ(list[list.size() - 2]["path"], (home.path / ".local/share/Trash/files").string());
  EXPECT_EQ(list.back(), (json{{"name", "Computer (read-only)"}, {"path", "/"}, {"kind", "root"}}));
}

TEST(FilesRecent, XbelRows) {
  EXPECT_EQ(files::xbel_attr(R"(href="file:///a" modified="m")", "modified"), "m");
  // A value without its closing quote runs to the end of the text, so a cut file still gives
  // something.
  EXPECT_EQ(files::xbel_attr(R"(href="open)", "href"), "open");
  EXPECT_EQ(files::xbel_attr(R"(x="1")", "href"), std::nullopt);

  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "here.txt", "x");
  std::string xbel = "<?xml version=\"1.0\"?>\n<xbel>\n";
  // Two applications are registered for this bookmark, and the row takes the first, "Editor".
  xbel += "<bookmark href=\"file://" + (t.path / "here.txt").string() +
          "\" modified=\"2024-01-01T00:00:00Z\" visited=\"v\"><info><bookmark:applications>"
          "<bookmark:application name=\"Editor\" exec=\"e\"/><bookmark:application name=\"Other\"/>"
          "</bookmark:applications></info></bookmark>\n";
  // An address that is no file keeps its full text as the path and counts as not existing. Its
  // date of 2025 puts it ahead of the bookmark written before it.
  xbel += "<bookmark href=\"https://example.org/x\" modified=\"2025-01-01T00:00:00Z\"></bookmark>\n";
  xbel += "<bookmark href=\"file:///gone/file%20x\"></bookmark>\n";
  const json rows = files::recent_rows(xbel);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["path"], "https://example.org/x");
  EXPECT_FALSE(rows[0]["exists"]);
  EXPECT_EQ(rows[1]["app"], "Editor");
  EXPECT_TRUE(rows[1]["exists"]);
  EXPECT_EQ(rows[1]["visited"], "v");
  EXPECT_EQ(rows[2]["path"], "/gone/file x");
  EXPECT_EQ(rows[2]["modified"], nullptr);

  // 350 bookmarks: the 300 newest.
  std::string many = "<xbel>";
  // The numbers 100 to 449 all have three digits, so the stamps sort the same as text and as
  // numbers. The newest is i = 349, and row 299 is 349 - 299 = 50.
  for (int i = 0; i < 350; ++i)
    many += "<bookmark href=\"file:///f" + std::to_string(i) + "\" modified=\"2024-01-01T00:00:" +
            std::to_string(100 + i) + "\"/>";
  const json top = files::recent_rows(many);
  ASSERT_EQ(top.size(), 300u);
  EXPECT_EQ(top[0]["path"], "/f349");
  EXPECT_EQ(top[299]["path"], "/f50");
}

TEST(FilesRecent, TrackingSwitch) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  struct TrackCase {
    std::string output;
    int code;
    std::string status;
  };
  // An explicit "false" is what turns the status to unsupported. The data is an empty array in all
  // three cases, so the status alone tells tracking off from nothing recorded.
  const TrackCase cases[] = {{"true\n", 0, "available"},
                             {"false\n", 0, "unsupported"},
                             {"", 1, "available"}};  // no schema: tracking unknown, not off
  for (const auto& c : cases) {
    tools.prints("gsettings", c.output, c.code);
    const json r = files::recent(tools.host()).value;
    EXPECT_EQ(fd_status(r), c.status) << c.output;
    EXPECT_EQ(r["data"], json::array());
  }
  // Without gsettings at all.
  fs::remove(tools.dir.path / "gsettings");
  EXPECT_EQ(fd_status(files::recent(tools.host()).value), "available");
  // Both lists stay arrays when they have nothing to hold, so a reader can loop over them without
  // a null check.
  const json act = files::activity(tools.host()).value["data"];
  EXPECT_EQ(act["operations"], json::array());
  EXPECT_EQ(act["recent_files"], json::array());
}

TEST(FilesRecent, ActivityFilter) {
  // The last two have the wrong shape, a number as module and an array in place of the record. The
  // filter must answer false there, although a careless json lookup would throw.
  const json cases[] = {json{{"module", "files"}}, json{{"module", "cleanup"}}, json{{"module", "network"}},
                        json{{"module", 3}}, json::array()};
  const bool expected[] = {true, true, false, false, false};
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(files::is_file_activity(cases[i]), expected[i]) << i;
}

TEST(FilesRecovery, Rows) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  zorq_test::ScopedEnv cfg("ZORQ_CONFIG_DIR", (home.path / "cfg").c_str());
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("photorec", "");
  const json data = files::recovery_options(tools.host()).value["data"];
  ASSERT_EQ(data["options"].size(), 5u);
  // An empty trash still counts as an available way to recover; the count in the text tells that
  // there is nothing to restore.
  EXPECT_EQ(data["options"][0]["detail"], "0 items can be restored");
  EXPECT_TRUE(data["options"][0]["available"]);
  EXPECT_FALSE(data["options"][1]["available"]);  // no jobs
  EXPECT_FALSE(data["options"][2]["available"]);  // no timeshift
  EXPECT_TRUE(data["options"][4]["available"]);
  // The same query now finds a job, so the job file is read again on a later call and the first
  // answer is not kept.
  zorq_test::write_file(home.path / "cfg" / "backup-jobs.json",
                        R"([{"id":"b1","name":"n","kind":"files","engine":"rsync","destination":"/d"}])");
  EXPECT_TRUE(files::recovery_options(tools.host()).value["data"]["options"][1]["available"]);
}

TEST(FilesParsers, MutatedInputNeverBreaksThem) {
  // One well-formed text for each of the three formats. Every mutated text still goes through all
  // the parsers, so each of them also sees input meant for another.
  const std::string seeds[] = {
      "[Trash Info]\nPath=/home/u/a%20b\nDeletionDate=2024-01-01T00:00:00\n",
      "file:///home/u/My%20Docs Docs\nsftp://x y\n",
      "<xbel><bookmark href=\"file:///a%C3%A9\" modified=\"m\" visited=\"v\">"
      "<bookmark:application name=\"App\"/></bookmark></xbel>",
  };
  // The seed is fixed and the standard defines this generator's output, so a failing round comes
  // back on the next run.
  std::mt19937 rng(31);
  // The characters the formats give a meaning to, plus bytes that break UTF-8, so that an
  // insertion often hits something the parsers look for.
  const std::string alphabet = "%\"=<> \n\r/:\xff\xc3\xa9Path=file://<bookmark ";
  for (int round = 0; round < 3000; ++round) {
    std::string s = seeds[round % 3];
    const int edits = 1 + static_cast<int>(rng() % 8);
    // The check for an empty text must come before the remainder below, as rng() % 0 is undefined.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 3) {
        // The count may reach past the end of the text, since erase stops there by itself.
        case 0: s.erase(at, 1 + rng() % 4); break;
        case 1: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: s[at] = static_cast<char>(rng() % 256);
      }
    }
    auto info = files::parse_trash_info(s);
    if (info.path) { EXPECT_TRUE(core::util::is_valid_utf8(*info.path)); }
    for (const auto& p : files::bookmark_places(s)) EXPECT_TRUE(p["path"].is_string());
    const json rows = files::recent_rows(s);
    EXPECT_LE(rows.size(), 300u);
    // By default dump() throws on a string that is not UTF-8, so this checks that the mutated
    // bytes were repaired before they reached a row.
    for (const auto& r : rows) EXPECT_NO_THROW(r.dump());
    EXPECT_NO_THROW(files::url_decode(s));
  }
}
