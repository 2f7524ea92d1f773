// Downloads, caches, duplicate files and size snapshots; the whole program
// on unreadable items as another account and on hostile names and arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store.hpp"
#include "modules/storage/downloads.hpp"
#include "modules/storage/duplicates.hpp"
#include "modules/storage/snapshots.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"
#include "support/other_account.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Whole seconds, so a value written through space_mtime comes back from the file unchanged.
int64_t space_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sets access and modification time alike, with zero microseconds. A failed ASSERT returns from
// this helper only, so the calling test goes on. utimes follows links, so pass a regular file.
void space_mtime(const fs::path& p, int64_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

// lstat gives the identity of a link itself, not of its target. EXPECT is used because ASSERT
// cannot return from a function that yields a value.
storage::FileIdentity space_id(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size)};
}

// A xorshift generator: the same length and seed give the same bytes on each run, while different
// seeds give files of equal size and different content. The state must not start at zero, where
// xorshift would stay; the added 1 keeps seed 0 from doing that.
std::string space_bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

}  // namespace

TEST(StorageDownloads, FolderKindsAgesAndDepth) {
  zorq_test::TempDir home;
  // xdg-user-dir's output: blank, or the home folder itself, means ~/Downloads.
  fs::create_directory_symlink(home.path, home.path / "home-link");
  // nullopt stands for no output at all. The home-link row names the home folder through a link
  // and with a trailing slash, so comparing the text alone would not recognise it.
  struct Case {
    std::optional<std::string> out;
    fs::path want;
  } dirs[] = {
      {std::nullopt, home.path / "Downloads"},
      {"  \n", home.path / "Downloads"},
      {home.path.string() + "\n", home.path / "Downloads"},
      {(home.path / "home-link").string() + "/\n", home.path / "Downloads"},
      {"/srv/dl\n", "/srv/dl"},
  };
  for (const auto& c : dirs) EXPECT_EQ(storage::downloads_dir_from(c.out, home.path), c.want) << c.out.value_or("-");

  // Has to run before the files below are written, because writing them creates the Downloads
  // folder.
  EXPECT_EQ(storage::downloads_in(home.path / "Downloads", 90, space_now()).value["_availability"],
            json({{"status", "unsupported"}, {"reason", "No Downloads folder"}}));

  const fs::path d = home.path / "Downloads";
  // Taken once, so the file times and the query's clock share one instant and exactly.deb sits
  // right on the 90-day limit.
  const int64_t now = space_now();
  // old compares seconds and includes the limit, while age_days is rounded for display. almost.iso
  // at 89.6 days is about 7,741,440 s, short of 7,776,000 s, so it shows 90 days and is still not
  // old.
  struct File {
    const char* rel;
    const char* kind;
    int64_t age;  // seconds
    bool old;
    double age_days;
  } files[] = {
      {"setup.AppImage", "installer/image", 0, false, 0},
      {"x/backup.tar.gz", "archive", 0, false, 0},
      {"x/y/movie.mkv.part", "incomplete download", 0, false, 0},
      {"x/y/README", "file", 0, false, 0},
      {"almost.iso", "installer/image", static_cast<int64_t>(89.6 * 86400), false, 90},
      {"exactly.deb", "installer/image", 90 * 86400, true, 90},
      {"page.CRDOWNLOAD", "incomplete download", 100 * 86400, true, 100},
  };
  for (const auto& f : files) {
    zorq_test::write_file(d / f.rel, "12345");
    // Set after the write, which would itself move the modification time to the present.
    space_mtime(d / f.rel, now - f.age);
  }
  // The fourth level down is past the depth that is listed; x/y/README on the third is still
  // found. Neither this file nor the link below may add a row, which the exact row count checks.
  zorq_test::write_file(d / "x/y/z/too-deep", "no");
  fs::create_symlink(d / "setup.AppImage", d / "link.deb");
  json data = storage::downloads_in(d, 90, now).value["data"];
  EXPECT_EQ(data["dir"], d.string());
  EXPECT_EQ(data["days"], 90);
  ASSERT_EQ(data["files"].size(), std::size(files));
  // Rows are looked up by path, so their order is not part of this test. A file without a row
  // leaves row null and fails the is_object check.
  for (const auto& f : files) {
    json row;
    for (const auto& r : data["files"])
      if (r["path"] == (d / f.rel).string()) row = r;
    ASSERT_TRUE(row.is_object()) << f.rel;
    EXPECT_EQ(row["kind"], f.kind) << f.rel;
    EXPECT_EQ(row["old"], f.old) << f.rel;
    // The JSON type is checked apart from the value, since 0 and 0.0 would compare equal.
    EXPECT_TRUE(row["age_days"].is_number_float()) << f.rel;
    EXPECT_EQ(row["age_days"].get<double>(), f.age_days) << f.rel;
  }
  // Seven files of 5 bytes make 35. The two at or past 90 days, exactly.deb and page.CRDOWNLOAD,
  // make the 10 below.
  EXPECT_EQ(data["total"], 5 * std::size(files));
  EXPECT_EQ(data["old_total"], 10);
}

// The query ages the user's downloads by its host's clock.
TEST(StorageDownloads, AgesAreCountedToTheHostsClock) {
  // HOME must be set and must be a folder the tests own: the whole Downloads folder under it is
  // deleted at the end.
  const fs::path d = fs::path(std::getenv("HOME")) / "Downloads";
  zorq_test::write_file(d / "fresh.iso", "12345");
  core::Host host = zorq_test::tools_host({});
  // The host's clock is in milliseconds and runs 100 days ahead, so a file written just now is
  // past the 90-day limit and its 5 bytes count as old. By the real clock the old total would be
  // 0.
  host.wall_ms = [] { return (space_now() + 100 * 86400) * 1000; };
  EXPECT_EQ(storage::downloads(host, 90).value["data"]["old_total"], 5);
  fs::remove_all(d);
}

// Names match with case: chromium is a browser, while Chromium falls to the general Application
// category, as fontconfig does.
TEST(StorageCaches, CategoriesTotalsAndOrder) {
  struct Case {
    const char* name;
    const char* category;
  } cases[] = {{"chromium", "Browser"}, {"Chromium", "Application"}, {"BraveSoftware", "Browser"},
               {"pip", "Developer"},    {"go-build", "Developer"},   {"thumbnails", "Thumbnails"},
               {"fontconfig", "Application"}};
  for (const auto& c : cases) EXPECT_EQ(storage::cache_category(c.name), c.category) << c.name;

  zorq_test::TempDir home;
  zorq_test::write_file(home.path / ".cache/pip/w", std::string(300, 'p'));
  zorq_test::write_file(home.path / ".cache/chromium/a", std::string(100, 'c'));
  // As large as the chromium and npm caches, to set up a three-way tie at 100 bytes.
  zorq_test::write_file(home.path / ".cache/same", std::string(100, 's'));
  zorq_test::write_file(home.path / "snap/app/data", std::string(5000, 'n'));
  zorq_test::write_file(home.path / ".npm/_cacache/x", std::string(100, 'n'));
  // The system's caches are those under the host's root, shown by their system paths.
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "var/cache/apt/archives/bash_5.2_amd64.deb", std::string(2000, 'd'));
  json data = storage::caches_in(core::Host{.root = root.path}, home.path).value["data"];
  std::vector<std::string> names;
  // The system cache rows are left out here so that the home folder's order can be checked by
  // index.
  for (const auto& r : data["caches"])
    if (!r["path"].get<std::string>().starts_with("/var/")) names.push_back(r["name"]);
  // Largest first; equal sizes keep ~/.cache (listing order) before the fixed rows.
  ASSERT_EQ(names.size(), 5u);
  // Positions 2 and 3 are left unchecked: chromium and same tie at 100 bytes, and their order
  // follows the directory listing.
  EXPECT_EQ(names[0], "Snap user data caches");
  EXPECT_EQ(names[1], "pip");
  EXPECT_EQ(names[4], "npm cache");
  // 2,000 bytes put it between the snap data at 5,000 and pip at 300. The path must not carry the
  // temporary root.
  EXPECT_EQ(data["caches"][1]["path"], "/var/cache/apt/archives");
  // 300 for pip and 100 each for chromium, same and npm make the 600.
  EXPECT_EQ(data["total"], 600 + 2000);  // ~/snap is shown, not counted
}

TEST(StorageDuplicates, HashingRefusesAnythingButTheFileTheWalkSaw) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "abc", "abc");
  // The published SHA-256 test value for the text "abc", so the digest is checked against the
  // standard and not against the code itself.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(storage::hash_file((t.path / "abc").string(), false, space_id(t.path / "abc")), abc);
  // A file shorter than the partial limit gets the same digest either way.
  EXPECT_EQ(storage::hash_file((t.path / "abc").string(), true, space_id(t.path / "abc")), abc);
  // Partial digests exactly the first 65,536 bytes.
  std::string big = space_bytes(70000, 1);
  zorq_test::write_file(t.path / "big", big);
  zorq_test::write_file(t.path / "head", big.substr(0, 65536));
  EXPECT_EQ(storage::hash_file((t.path / "big").string(), true, space_id(t.path / "big")),
            storage::hash_file((t.path / "head").string(), false, space_id(t.path / "head")));

  ASSERT_EQ(::mkfifo((t.path / "fifo").c_str(), 0644), 0);
  fs::create_symlink(t.path / "abc", t.path / "link");
  fs::create_symlink("/dev/zero", t.path / "zero");
  // The link rows carry the identity of a different file. For link that is its own target, so
  // following it would pass the identity check; the refusal has to come from not following links.
  auto id = space_id(t.path / "abc");
  struct Case {
    fs::path path;
    // The FIFO and /dev/zero rows carry their true identity, so they must be refused for not being
    // regular files. The two abc rows each change one field, so inode and size are both shown to
    // matter.
    storage::FileIdentity id;
  } refused[] = {
      {t.path / "fifo", space_id(t.path / "fifo")},  // never waits for a writer
      {t.path / "link", id},                          // no link followed
      {t.path / "zero", id},
      {"/dev/zero", space_id("/dev/zero")},
      {t.path / "abc", {id.dev, id.ino + 1, id.size}},  // swapped since the walk
      {t.path / "abc", {id.dev, id.ino, id.size + 1}},
      {t.path / "missing", id},
  };
  for (const auto& c : refused) EXPECT_EQ(storage::hash_file(c.path.string(), false, c.id), std::nullopt) << c.path;
}

TEST(StorageDuplicates, GroupsLinksDecoysAndOrder) {
  zorq_test::TempDir t;
  const int64_t now = space_now();
  std::string orig = space_bytes(100000, 2);
  zorq_test::write_file(t.path / "orig.bin", orig);
  space_mtime(t.path / "orig.bin", now - 1000);
  // Shares the inode, and so the modification time, with orig.bin. Either name may be the one the
  // walk keeps, which is why the check on the first file accepts both.
  fs::create_hard_link(t.path / "orig.bin", t.path / "hardlink.bin");
  zorq_test::write_file(t.path / "copy.bin", orig);
  // Newer than orig.bin by 990 seconds. The older file is expected first in the group, although
  // copy.bin would come first by name.
  space_mtime(t.path / "copy.bin", now - 10);
  // Same size, and same first 64 KiB: no group.
  zorq_test::write_file(t.path / "d/same-size", space_bytes(100000, 3));
  std::string head = orig;
  // Flips one bit in the last byte, far past the first 64 KiB, so size and partial digest agree
  // and only the full digest tells the files apart.
  head.back() ^= 1;
  zorq_test::write_file(t.path / "d/same-head", head);
  // Identical 65,536-byte triple (the first digest is the whole file).
  std::string block = space_bytes(65536, 4);
  for (const char* n : {"t1", "t2", "t3"}) zorq_test::write_file(t.path / "d" / n, block);
  // A pair below 64 KiB, empties, a FIFO and links.
  zorq_test::write_file(t.path / "small1", "tiny");
  zorq_test::write_file(t.path / "small2", "tiny");
  zorq_test::write_file(t.path / "empty1", "");
  zorq_test::write_file(t.path / "empty2", "");
  ASSERT_EQ(::mkfifo((t.path / "fifo").c_str(), 0644), 0);
  fs::create_symlink(t.path / "copy.bin", t.path / "link");
  // Following this link would pull /proc into the walk.
  fs::create_directory_symlink("/proc", t.path / "proc");

  // The minimum is in KiB and inclusive: 64 gives 65,536 bytes, exactly the size of the triple,
  // which must be kept.
  json d = storage::duplicates(t.path.string(), 64).value["data"];
  EXPECT_EQ(d["method"], "Size match \u2192 SHA-256 of first 64 KiB \u2192 full SHA-256. Hard links are counted once.");
  ASSERT_EQ(d["groups"].size(), 2u);
  // 100,000 × 2 outweighs 65,536 × 3.
  json g = d["groups"][0];
  // Groups are ordered by the bytes they hold, 200,000 against 196,608, not by what they would
  // free. By that measure the triple would lead with 131,072 against 100,000.
  EXPECT_EQ(g["size"], 100000);
  ASSERT_EQ(g["count"], 2);
  std::string first = g["files"][0]["name"];
  EXPECT_TRUE(first == "orig.bin" || first == "hardlink.bin") << first;
  EXPECT_EQ(g["files"][1]["name"], "copy.bin");
  EXPECT_EQ(d["groups"][1]["size"], 65536);
  EXPECT_EQ(d["groups"][1]["count"], 3);
  EXPECT_EQ(g["sha256"].get<std::string>().size(), 64u);
  // One copy of each group stays: two of the triple and one of the pair can go, 231,072 bytes in
  // all.
  EXPECT_EQ(d["reclaimable"], 2 * 65536 + 100000);

  // With no minimum, the 4-byte pair and the two empty files form groups as well; only the pair
  // adds to the reclaimable bytes.
  json all = storage::duplicates(t.path.string(), 0).value["data"];
  ASSERT_EQ(all["groups"].size(), 4u);
  EXPECT_EQ(all["groups"][2]["size"], 4);
  EXPECT_EQ(all["groups"][3]["size"], 0);  // empties last, reclaiming nothing
  EXPECT_EQ(all["groups"][3]["count"], 2);
  EXPECT_EQ(all["reclaimable"], 2 * 65536 + 100000 + 4);

  // The entry bound: scanned is the bound, groups cover what came before it.
  storage::ScanLimits few;
  few.max_entries = 3;
  json cut = storage::duplicates_in(t.path.string(), 0, few).value;
  // Reaching the bound does not make the result partial.
  EXPECT_EQ(cut["_availability"]["status"], "available");
  EXPECT_EQ(cut["data"]["scanned"], 3);
}

TEST(StorageDuplicates, AThousandGroupsAreReturnedAndAllAreCounted) {
  zorq_test::TempDir t;
  // 1,001 pairs; the pair of 1 byte weighs least and is the one left out.
  for (unsigned i = 0; i < 1001; ++i) {
    std::string body = i == 0 ? "x" : std::to_string(i) + ":";
    // The number and colon take at most 5 characters and the shortest body is 6, so resize only
    // pads and never cuts the part that keeps the pairs distinct. Pair 1000, for example, becomes
    // "1000:p".
    if (i > 0) body.resize(6 + i % 50, 'p');
    zorq_test::write_file(t.path / ("a" + std::to_string(i)), body);
    zorq_test::write_file(t.path / ("b" + std::to_string(i)), body);
  }
  json d = storage::duplicates(t.path.string(), 0).value["data"];
  ASSERT_EQ(d["groups"].size(), 1000u);
  // Starts at 1 for the one-byte pair, which is missing from the groups but still counted. Each
  // other pair frees one copy, which brings the sum to 30,501.
  uint64_t want = 1;
  for (unsigned i = 1; i < 1001; ++i) want += 6 + i % 50;
  EXPECT_EQ(d["reclaimable"], want);
  for (const auto& g : d["groups"]) EXPECT_GE(g["size"].get<uint64_t>(), 6u);
}

TEST(StorageSnapshots, CompareTheTwoNewestOfOneFolder) {
  zorq_test::TempDir t;
  auto store = core::store::JsonlStore::make(t.path / "data", "snapshots", 4'000'000, 3);
  const json need{{"status", "partial"},
                  {"reason", "Need at least two scans of this folder. Take a snapshot now and again later."}};
  json none = storage::compare_from("/x", store).value;
  EXPECT_EQ(none["_availability"], need);
  EXPECT_EQ(none["data"], json({{"snapshots", 0}}));

  // Builds a record in the shape compare_from reads. ts is plain text here and comes back as
  // before and after.
  auto line = [](const char* path, const char* ts, json children) {
    return json{{"path", path}, {"ts", ts}, {"size", 0}, {"children", std::move(children)}};
  };
  // Once t2 and t4 exist, this scan is no longer among the two newest, so gone must not show up in
  // the rows.
  ASSERT_TRUE(store.append(line("/x", "t1", json::array({{{"name", "gone"}, {"size", 7}}}))));
  EXPECT_EQ(storage::compare_from("/x", store).value["data"], json({{"snapshots", 1}}));
  ASSERT_TRUE(store.append(line("/x", "t2",
                                json::array({{{"name", "a"}, {"size", 100}},
                                             {{"name", "b"}, {"size", 5}},
                                             {{"name", "same"}, {"size", 9}}}))));
  // The trailing slash makes it a different path, as paths are compared as written. If it were
  // taken for /x, t3 would replace t2 as the earlier scan.
  ASSERT_TRUE(store.append(line("/x/", "t3", json::array())));  // another series
  ASSERT_TRUE(store.append(line("/x", "t4",
                                json::array({{{"name", "a"}, {"size", 60}},
                                             {{"name", "b"}, {"size", 500}},
                                             {{"name", "same"}, {"size", 9}},
                                             {{"name", "new"}, {"size", "junk"}}}))));
  json r = storage::compare_from("/x", store).value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  EXPECT_EQ(r["data"]["before"], "t2");
  EXPECT_EQ(r["data"]["after"], "t4");
  // b grows by 495 and a shrinks by 40. same is left out because it did not change, and new
  // because its size is not a number.
  EXPECT_EQ(r["data"]["rows"], json::parse(R"([{"name":"b","before":5,"after":500,"change":495},
                                               {"name":"a","before":100,"after":60,"change":-40}])"));
  EXPECT_EQ(storage::compare_from("/x/", store).value["data"], json({{"snapshots", 1}}));

  // A refused folder is still recorded, with nothing in it.
  json rec = storage::take_snapshot_into("relative", store).value;
  EXPECT_EQ(rec["_availability"]["status"], "available");
  EXPECT_TRUE(rec["data"]["size"].is_null());
  EXPECT_EQ(rec["data"]["children"], json::array());
  // Reads the newest line back from the store, to show that the record was written and not merely
  // returned.
  EXPECT_EQ(store.read_recent(1)[0]["path"], "relative");
}

TEST(StorageProgram, UnreadableItemsAsAnotherAccountAndHostileNames) {
  // Root can read folders whatever their mode, so the program has to run under another account;
  // switching to one takes root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  if (!core::exec::command_exists("setpriv")) GTEST_SKIP() << "setpriv missing";
  zorq_test::TempDir t;
  ::chmod(t.path.c_str(), 0755);
  const fs::path tree = t.path / "tree";
  zorq_test::write_file(tree / "open/file", std::string(600, 'o'));
  // 5 MiB that the reader cannot reach; any of it in the totals below would stand out.
  zorq_test::write_file(tree / "open/shut/secret", std::string(5u << 20, 's'));
  zorq_test::write_file(tree / "top", "t");
  // Explicit modes keep the umask from hiding more than intended. The folder shut loses its
  // permissions after this loop, which would otherwise give them back.
  for (const auto& p : fs::recursive_directory_iterator(tree))
    ::chmod(p.path().c_str(), p.is_directory() ? 0755 : 0644);
  ::chmod(tree.c_str(), 0755);
  ::chmod((tree / "open/shut").c_str(), 0);
  // A link counts as nothing at any depth (it was a 512-byte file below the first level).
  fs::create_symlink("file", tree / "open/link");
  const zorq_test::OtherAccount reader{.home = t.path / "home"};
  // Runs one query as the reader and parses its output. If the run fails, a null value is
  // returned, so the checks that follow fail without parsing missing output.
  auto as_reader = [&](const std::string& name, const std::string& args) {
    auto r = zorq_test::run_as_account(zorq_test::program(), {"--query", name, args}, reader);
    EXPECT_TRUE(r) << name;
    return r ? json::parse(r->out) : json();
  };
  const std::string arg = json({{"path", tree.string()}}).dump();
  json an = as_reader("storage.analyze", arg);
  const std::string shut = "Could not read 1 item: " + (tree / "open/shut").string() + " (Permission denied)";
  // Whatever the depth: the unreadable folder is named, and the totals stay.
  for (int depth : {1, 2, 3}) {
    json an = as_reader("storage.analyze", json({{"path", tree.string()}, {"depth", depth}}).dump());
    EXPECT_EQ(an["_availability"], json({{"status", "partial"}, {"reason", shut + "; totals are lower bounds"}}))
        << depth;
    EXPECT_EQ(an["data"]["denied"], 1) << depth;
    // Sizes are rounded up to 512-byte units: the 600-byte file counts 1,024 and the 1-byte top
    // counts 512. Folders and the link add nothing.
    EXPECT_EQ(an["data"]["size"], 1024 + 512) << depth;
  }
  // The other scans say what they left out, too.
  json lg = as_reader("storage.largest", json({{"path", tree.string()}, {"min_mb", 0}}).dump());
  EXPECT_EQ(lg["_availability"], json({{"status", "partial"}, {"reason", shut}}));
  // open/file and top; the link is scanned but not listed.
  EXPECT_EQ(lg["data"]["files"].size(), 2u);
  EXPECT_EQ(lg["data"]["scanned"], 6);  // tree, open, file, link, shut, top
  // One argument object serves all four queries, so it carries the limits of each; a key that a
  // query does not use must not disturb its reply.
  for (const char* q : {"storage.old", "storage.empty", "storage.duplicates", "files.types"}) {
    json r = as_reader(q, json({{"path", tree.string()}, {"min_mb", 0}, {"min_kb", 0}, {"days", 0}}).dump());
    EXPECT_EQ(r["_availability"], json({{"status", "partial"}, {"reason", shut}})) << q;
  }
  json found = as_reader("files.search", json({{"path", tree.string()}, {"name", "file"}}).dump());
  EXPECT_EQ(found["_availability"], json({{"status", "partial"}, {"reason", shut}}));
  EXPECT_EQ(found["data"]["results"].size(), 1u);
  for (const char* q : {"users.ownership", "devtools.projects"}) {
    json r = as_reader(q, json({{"path", tree.string()}}).dump());
    EXPECT_EQ(r["_availability"], json({{"status", "partial"}, {"reason", shut}})) << q;
  }
  // Both sides of a comparison miss the folder: neither may read as lacking it.
  json cmp = as_reader("files.compare_dirs", json({{"a", tree.string()}, {"b", (tree / "open").string()}}).dump());
  // Since b lies inside a, both walks meet the same folder. It is named twice and counted as 2
  // items.
  const std::string named = (tree / "open/shut").string() + " (Permission denied)";
  EXPECT_EQ(cmp["_availability"],
            json({{"status", "partial"}, {"reason", "Could not read 2 items: " + named + ", " + named}}));

  // Names with a line break and invalid UTF-8, and a path of 4,000 bytes.
  zorq_test::TempDir h;
  zorq_test::write_file(h.path / "line\nbreak", "");
  // Two bytes that never occur in UTF-8, and at the end a lead byte without its continuation.
  zorq_test::write_file(h.path / "bad\xff\xfe.\xc3", "");
  // Parts of 100 characters stay within the limit for one name. The loop stops between 3,900 and
  // 4,000 bytes, so with /leaf added the path still fits Linux's 4,096-byte limit.
  fs::path deep = h.path;
  while (deep.native().size() < 3900) deep /= std::string(100, 'n');
  zorq_test::write_file(deep / "leaf", "");
  for (const char* q : {"storage.largest", "storage.empty", "storage.duplicates", "storage.analyze", "storage.old"}) {
    auto r = zorq_test::run_program(
        {"--query", q, json({{"path", h.path.string()}, {"min_mb", 0}, {"min_kb", 0}, {"days", 0}, {"depth", 3}}).dump()},
        {"HOME=" + (t.path / "home").string(), "ZORQ_DATA_DIR=" + (t.path / "home/data").string(),
         "ZORQ_CONFIG_DIR=" + (t.path / "home/config").string()});
    json reply;
    // Raw invalid bytes would make the output unparsable, so a successful parse already shows that
    // they were replaced.
    ASSERT_NO_THROW(reply = json::parse(r.out)) << q;
    EXPECT_EQ(reply["_availability"]["status"], "available") << q;
    std::string text = reply.dump();
    // dump escapes the line break, so the text holds a backslash and an n. The check below looks
    // for U+FFFD twice, once for each of the two invalid bytes before the dot.
    EXPECT_NE(text.find("line\\nbreak"), std::string::npos) << q;
    EXPECT_NE(text.find("bad\xef\xbf\xbd\xef\xbf\xbd"), std::string::npos) << q;
  }
  auto e = zorq_test::run_program({"--query", "storage.empty", json({{"path", h.path.string()}}).dump()},
                                  {"HOME=" + (t.path / "home").string()});
  EXPECT_NE(e.out.find("/leaf\""), std::string::npos);
}

TEST(StorageProgram, ScansStayOnTheChosenFilesystem) {
  // A tmpfs mounted inside the tree, in a private mount namespace.
  zorq_test::TempDir t;
  const fs::path tree = t.path / "tree";
  // 3 MiB, the same as the file the script puts on the tmpfs. Both pass the 1 MB minimum, so only
  // the filesystem boundary can keep the other one out.
  zorq_test::write_file(tree / "here", std::string(3u << 20, 'h'));
  fs::create_directories(tree / "mnt");
  const std::string args = json({{"path", tree.string()}, {"min_mb", 1}}).dump();
  // The tree, the program and its arguments arrive as $1 to $3, so their text is never parsed as
  // shell code. Exit code 97 marks a failed setup, and exec makes the program's own exit code the
  // result.
  const std::string script = "mount -t tmpfs tmpfs \"$1/mnt\" || exit 97\n"
                             "head -c 3145728 /dev/zero > \"$1/mnt/there\" || exit 97\n"
                             "exec \"$2\" --query storage.largest \"$3\"\n";
  // The private namespace keeps the mount out of the rest of the system, and it disappears with
  // the last process in it. The sh after the script fills $0, so the tree becomes $1.
  auto r = core::exec::run("unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh", tree.string(),
                                       zorq_test::program(), args},
                           std::chrono::seconds(60));
  if (!r || r->code != 0) {
    std::string why = "no private mount namespace: " + (r ? r->err : r.error().message);
    // A machine that cannot create the namespace skips the test, but with CI set the same
    // condition is a failure, so the check cannot silently drop out there.
    if (std::getenv("CI")) FAIL() << why;
    GTEST_SKIP() << why;
  }
  json reply = json::parse(r->out);
  ASSERT_EQ(reply["data"]["files"].size(), 1u) << reply;
  EXPECT_EQ(reply["data"]["files"][0]["name"], "here");
  EXPECT_EQ(reply["data"]["scanned"], 3);  // tree, here, mnt (yielded, not entered)
}
