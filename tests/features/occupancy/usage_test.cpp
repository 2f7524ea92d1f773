/*
 * Checks the occupancy functions against real files: sums over process rows, the sizes of home
 * folders, and a walk that totals a tree by owner. Tests that need accounts build a temporary root
 * with its own passwd, point a host at it, and then read the reply's "data" and "_availability".
 * Others call the walk directly to reach its bounds. Ownership tests change owners and expect
 * newly created files to belong to uid 0, so the process has to run as root.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/occupancy/ownership.hpp"
#include "features/occupancy/usage.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;
using zorq_test::write_file;

// Listed in Machine's passwd, so replies show this uid by name.
constexpr uint32_t kNobody = 65534;
// Absent from that passwd: the totals show the number as text, while the list of foreign entries
// shows a null owner.
constexpr uint32_t kNoAccount = 4000123;

// lchown changes a symlink itself rather than its target, and a gid of -1 leaves the group alone.
// A failed ASSERT here returns from this helper only, so the calling test goes on.
void chown_to(const fs::path& p, uint32_t uid) { ASSERT_EQ(::lchown(p.c_str(), uid, static_cast<gid_t>(-1)), 0) << p; }

// Maps each owner to (items, size). A repeated owner would overwrite its earlier row, so the map's
// size counts distinct owners, not rows.
std::map<std::string, std::pair<uint64_t, uint64_t>> owners_of(const json& data) {
  std::map<std::string, std::pair<uint64_t, uint64_t>> out;
  for (const auto& r : data["by_owner"]) out[r["owner"]] = {r["items"], r["size"]};
  return out;
}

// A root folder whose passwd names uid 0 and nobody.
struct Machine {
  zorq_test::TempDir dir;
  users::Host host;
  Machine() {
    write_file(dir.path / "etc/passwd", "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n");
    host.root = dir.path;
    host.user = "root";
    // The caller is uid 0, so in the ownership tests an entry with another uid is foreign.
    host.uid = 0;
    host.home = dir.path / "home/me";
    fs::create_directories(host.home);
  }
};

}  // namespace

TEST(UsersResources, SumsPerUserInByteOrder) {
  // The rows mix signed, unsigned, negative, fractional and missing sizes, because JSON keeps
  // these as different kinds of value. Both 100 and 50u must count.
  std::vector<json> rows = {
      {{"user", "zoe"}, {"cpu", 12.3}, {"mem", 100}},
      {{"user", "zoe"}, {"cpu", 0.04}, {"mem", 50u}},
      {{"user", "root"}, {"cpu", 0.03}, {"mem", -5}},     // a negative size adds nothing
      {{"user", "root"}, {"cpu", 0.03}, {"mem", 1.5}},    // nor a fraction
      {{"user", "Zed"}, {"cpu", "7"}, {"mem", 10}},       // a CPU text counts as 0
      {{"user", "alice"}, {"cpu", nullptr}},
      {{"user", 5}, {"cpu", 1}, {"mem", 1}},              // not a text: "?"
      {{"cpu", 2}},
      json(3),
  };
  json out = occupancy::user_resources(rows);
  std::vector<std::string> order;
  for (const auto& r : out) order.push_back(r["user"]);
  // Byte order puts "?" (0x3F) before "Z" (0x5A) and capitals before small letters, so "Zed"
  // precedes "alice".
  EXPECT_EQ(order, (std::vector<std::string>{"?", "Zed", "alice", "root", "zoe"}));
  // Three rows land here: the numeric user, the row without a user, and the bare 3, which still
  // counts as a process. CPU is 1 + 2 + 0 = 3.
  EXPECT_EQ(out[0], json({{"user", "?"}, {"cpu", 3.0}, {"memory", 1}, {"processes", 3}}));
  // Rounding has to follow the sum: 0.03 + 0.03 gives 0.06, shown as 0.1, whereas rounding each
  // row first would give 0.
  EXPECT_EQ(out[3]["cpu"], 0.1);  // 0.06
  EXPECT_EQ(out[3]["memory"], 0);
  EXPECT_EQ(out[4]["cpu"], 12.3);  // 12.34
  EXPECT_EQ(out[4]["memory"], 150);
  EXPECT_EQ(out[4]["processes"], 2);
  double huge = std::numeric_limits<double>::max();
  // The sum overflows to infinity, which JSON cannot express, so null is expected.
  EXPECT_EQ(occupancy::user_resources({{{"user", "x"}, {"cpu", huge}}, {{"user", "x"}, {"cpu", huge}}})[0]["cpu"], nullptr);
  EXPECT_EQ(occupancy::user_resources({}), json::array());
}

TEST(UsersDisk, HumanHomesWithSizesAndFilesystem) {
  Machine m;
  fs::path ann = m.dir.path / "home/ann", ben = m.dir.path / "home/ben";
  write_file(ann / "a.txt", std::string(1000, 'a'));
  write_file(ann / "sub/b.bin", std::string(24, 'b'));
  fs::create_symlink("/usr", ann / "link");  // not followed
  // This range keeps ann (1000) and ben (1001) and leaves out root (0) and nobody (65534).
  write_file(m.dir.path / "etc/login.defs", "UID_MIN\t1000\nUID_MAX\t60000\n");
  // Replaces the passwd written by Machine. Ben's home is named here but not created yet, which
  // makes it the unreadable one below.
  write_file(m.dir.path / "etc/passwd", "root:x:0:0::/root:/bin/bash\nann:x:1000:1000::" + ann.string() +
                                            ":/bin/bash\nben:x:1001:1001::" + ben.string() +
                                            ":/bin/bash\nnobody:x:65534:65534::/nonexistent:/bin/false\n");
  // The machine's mount table places the homes on the test folder's filesystem.
  write_file(m.dir.path / "proc/self/mounts", "/dev/t " + m.dir.path.string() + " ext4 rw 0 0\n");
  auto env = occupancy::disk_usage(m.host).value;
  ASSERT_EQ(env["data"].size(), 2u);
  const json& a = env["data"][0];
  EXPECT_EQ(a["user"], "ann");
  EXPECT_EQ(a["home"], ann.string());
  EXPECT_EQ(a["readable"], true);
  // 1000 + 24 bytes. The link adds nothing, not even the 4 bytes of its own target text.
  EXPECT_EQ(a["size"], 1024);
  // The filesystem the machine's table mounts at the test folder, whatever
  // kind the folder is really on.
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(m.dir.path.c_str(), &vfs), 0);
  ASSERT_TRUE(a["filesystem"].is_object());
  // f_blocks is counted in units of f_frsize, not f_bsize.
  EXPECT_EQ(a["filesystem"]["total"], uint64_t(vfs.f_blocks) * vfs.f_frsize);
  // A home that cannot be listed: no size, and the whole reply is partial.
  const json& b = env["data"][1];
  EXPECT_EQ(b["readable"], false);
  EXPECT_EQ(b["size"], nullptr);
  EXPECT_EQ(env["_availability"], json({{"status", "partial"},
                                        {"reason", "Other users' home folders are private; their sizes need administrator access"}}));

  // Once it exists, an empty home has size 0 rather than null, and the reply is no longer partial.
  fs::create_directories(ben);
  env = occupancy::disk_usage(m.host).value;
  EXPECT_EQ(env["_availability"], json({{"status", "available"}}));
  EXPECT_EQ(env["data"][1]["size"], 0);
}

TEST(UsersOwnership, OwnersAndForeignEntriesInsideHome) {
  Machine m;
  fs::path o = m.host.home / "o";
  fs::create_directories(o / "a");
  write_file(o / "f", "");
  write_file(o / "a/h", std::string(1000, '\0'));
  write_file(o / "x/orphan", "12345");
  // The target is relative to x, so it names x/a/h, which does not exist. The walk must examine
  // the link itself to count it.
  fs::create_symlink("a/h", o / "x/link");
  chown_to(o / "a", kNobody);
  chown_to(o / "a/h", kNobody);
  chown_to(o / "x/orphan", kNoAccount);
  chown_to(o / "x/link", kNoAccount);

  auto env = occupancy::ownership(m.host, o.string()).value;
  EXPECT_EQ(env["_availability"], json({{"status", "available"}}));
  auto owners = owners_of(env["data"]);
  // The folder itself, f and x are root's; a link adds an item, no size.
  EXPECT_EQ(owners["root"], std::make_pair(uint64_t(3), uint64_t(0)));
  EXPECT_EQ(owners["nobody"], std::make_pair(uint64_t(2), uint64_t(1000)));
  // The orphan's 5 bytes and the link make two items of size 5.
  EXPECT_EQ(owners[std::to_string(kNoAccount)], std::make_pair(uint64_t(2), uint64_t(5)));
  EXPECT_EQ(owners.size(), 3u);

  // The values stay JSON so that a null owner can be compared beside a text one.
  std::map<std::string, json> listed;
  for (const auto& r : env["data"]["not_owned_by_you"]) listed[r["path"]] = r["owner"];
  EXPECT_EQ(listed, (std::map<std::string, json>{{(o / "a").string(), "nobody"},
                                                 {(o / "a/h").string(), "nobody"},
                                                 {(o / "x/orphan").string(), nullptr},
                                                 {(o / "x/link").string(), nullptr}}));

  // The same tree outside the home folder lists nothing; "/home/me" does not hold "/home/meat".
  users::Host elsewhere = m.host;
  elsewhere.home = o.string() + "x";
  EXPECT_EQ(occupancy::ownership(elsewhere, o.string()).value["data"]["not_owned_by_you"], json::array());
  // The totals do not depend on where home is; only the foreign list does.
  EXPECT_EQ(owners_of(occupancy::ownership(elsewhere, o.string()).value["data"]), owners);
  // A trailing separator on the start: paths are still joined once.
  auto slash = occupancy::ownership(m.host, o.string() + "/").value["data"]["not_owned_by_you"];
  EXPECT_EQ(slash.size(), 4u);
  for (const auto& r : slash) EXPECT_EQ(r["path"].get<std::string>().find("//"), std::string::npos) << r;
}

TEST(UsersOwnership, OnlyExistingAbsoluteFolders) {
  Machine m;
  write_file(m.host.home / "file", "x");
  fs::create_symlink(m.host.home / "file", m.host.home / "file-link");
  // The case with "\0x" needs the explicit length 2, or the literal would end at the NUL. Passed
  // on as a C string it would shrink to the existing home folder, so it has to be refused before
  // that.
  const std::string cases[] = {"",
                               "rel",
                               "/a/../b",
                               (m.host.home / "file").string(),
                               (m.host.home / "file-link").string(),
                               (m.host.home / "missing").string(),
                               m.host.home.string() + std::string("\0x", 2),
                               "./" + m.host.home.string()};
  for (const auto& path : cases) {
    auto env = occupancy::ownership(m.host, path).value;
    // A refusal is still a full reply, with a status, a reason and null data.
    EXPECT_EQ(env["_availability"], json({{"status", "unsupported"}, {"reason", "Choose a folder"}})) << path;
    EXPECT_EQ(env["data"], nullptr);
  }
}

TEST(UsersOwnership, LinkToAFolderIsWalkedAsThatFolder) {
  Machine m;
  fs::path real = m.dir.path / "real";
  write_file(real / "in/file", "abc");
  chown_to(real / "in/file", kNobody);
  fs::create_symlink(real, m.host.home / "via");
  auto env = occupancy::ownership(m.host, (m.host.home / "via").string()).value;
  auto owners = owners_of(env["data"]);
  EXPECT_EQ(owners["root"].first, 2u);  // the folder and "in"
  EXPECT_EQ(owners["nobody"], std::make_pair(uint64_t(1), uint64_t(3)));
  ASSERT_EQ(env["data"]["not_owned_by_you"].size(), 1u);
  // The path keeps the name the caller gave, through "via", and does not switch to the link's
  // target, which lies outside home.
  EXPECT_EQ(env["data"]["not_owned_by_you"][0]["path"], (m.host.home / "via/in/file").string());
}

TEST(UsersOwnership, ListingAndEntryBounds) {
  zorq_test::TempDir dir;
  for (int i = 0; i < 250; ++i) {
    fs::path f = dir.path / ("f" + std::to_string(i));
    write_file(f, "ab");
    chown_to(f, kNobody);
  }
  // The second argument is the uid whose entries are not foreign. The 250 files and the start make
  // 251 entries.
  auto all = occupancy::walk_owners(dir.path.string(), 0u);
  EXPECT_EQ(all.taken, 251u);
  EXPECT_EQ(all.owners[kNobody].items, 250u);
  EXPECT_EQ(all.owners[kNobody].size, 500u);
  // The list stops at 200 while the totals above still cover all 250 files.
  EXPECT_EQ(all.others.size(), 200u);
  // The pair bounds the entries taken and then the entries listed. Without a uid nothing is
  // listed.
  auto cut = occupancy::walk_owners(dir.path.string(), std::nullopt, {100, 200});
  EXPECT_EQ(cut.taken, 100u);
  // Only the sum over both owners is checked, so it does not matter which files the directory
  // yields first.
  EXPECT_EQ(cut.owners[0].items + cut.owners[kNobody].items, 100u);
  EXPECT_TRUE(cut.others.empty());
  // A bound of one is used up by the start folder itself, leaving a single owner.
  auto one = occupancy::walk_owners(dir.path.string(), std::nullopt, {1, 200});
  EXPECT_EQ(one.taken, 1u);
  EXPECT_EQ(one.owners.size(), 1u);
}

TEST(UsersOwnership, NamesThatAreNotUtf8AreWrittenWithReplacement) {
  Machine m;
  // A lone 0xE9 byte at the end of a name is not valid UTF-8.
  fs::path bad = m.host.home / "t" / "caf\xe9";
  write_file(bad, "1234");
  chown_to(bad, kNobody);
  auto env = occupancy::ownership(m.host, (m.host.home / "t").string()).value;
  ASSERT_EQ(env["data"]["not_owned_by_you"].size(), 1u);
  EXPECT_EQ(env["data"]["not_owned_by_you"][0]["path"], (m.host.home / "t").string() + "/caf\xEF\xBF\xBD");
  EXPECT_EQ(owners_of(env["data"])["nobody"], std::make_pair(uint64_t(1), uint64_t(4)));
  // dump() throws by default on text that is not UTF-8, so a raw name would break the whole reply.
  EXPECT_NO_THROW((void)env["data"].dump());
}

TEST(UsersOwnership, TwentyThousandFoldersDeep) {
  zorq_test::TempDir dir;
  constexpr int kDepth = 20000, kEvery = 50;
  int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level adds 2 bytes to the path, about 40,000 in the end and far beyond PATH_MAX, so the
  // chain is built relative to an open descriptor, with the next level opened before the current
  // one is closed.
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    if (i % kEvery == 0) {
      // A file and a second folder beside the deep one, met on the way back
      // up, long after this folder's descriptor was closed.
      int f = ::openat(fd, "sibling", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(f, "xy", 2), 2);
      ::close(f);
      ASSERT_EQ(::mkdirat(fd, "e", 0755), 0);
    }
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644));
  ::close(fd);

  // Expected count: 1 + 20000 + 2 * 400 + 1 = 20802. The 400 siblings of 2 bytes give 800 bytes,
  // as the bottom file is empty.
  auto walk = occupancy::walk_owners(dir.path.string(), std::nullopt);
  // The start, every "d", "e" and sibling, and the bottom file.
  EXPECT_EQ(walk.taken, 1u + kDepth + 2 * (kDepth / kEvery) + 1);
  EXPECT_EQ(walk.owners[0].size, uint64_t(2 * (kDepth / kEvery)));

  // Cut the chain into pieces short enough for path-based removal.
  int top = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  for (int piece = 0;; ++piece) {
    int d = ::dup(top);
    for (int i = 0; i < 1000 && d >= 0; ++i) {
      int next = ::openat(d, "d", O_RDONLY | O_DIRECTORY);
      ::close(d);
      d = next;
    }
    if (d < 0) break;
    bool moved = ::renameat(d, "d", top, ("piece" + std::to_string(piece)).c_str()) == 0;
    ::close(d);
    if (!moved) break;
  }
  ::close(top);
}

TEST(UsersOwnership, SixHundredThousandEntriesStopAtTheBound) {
  zorq_test::TempDir dir;
  // 600 folders of 1,000 hard links to one file each: cheap to make, each
  // link an entry.
  int top = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 600; ++i) {
    std::string sub = "s" + std::to_string(i);
    ASSERT_EQ(::mkdirat(top, sub.c_str(), 0755), 0);
    int d = ::openat(top, sub.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(::openat(d, "0", O_WRONLY | O_CREAT, 0644));
    // Starts at 1 because "0" is the file being linked to.
    for (int k = 1; k < 1000; ++k) ASSERT_EQ(::linkat(d, "0", d, std::to_string(k).c_str(), 0), 0);
    ::close(d);
  }
  ::close(top);
  auto walk = occupancy::walk_owners(dir.path.string(), 0u);
  // 600 * 1000 links, 600 folders and the start would be 600,601 entries, so the default bound
  // cuts the walk. Links to one file count separately.
  EXPECT_EQ(walk.taken, 500000u);
  EXPECT_EQ(walk.owners[0].items, 500000u);
  EXPECT_TRUE(walk.others.empty());
}
