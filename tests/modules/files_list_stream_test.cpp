// The folder listing written row by row: byte for byte the reply the entry
// records used to be assembled into (odd names, links, unreadable entries,
// hidden or not), the same value for callers that take a value, and entries
// that cannot be looked at making the reply partial ahead of its rows.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/json_stream.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/files/entry.hpp"
#include "modules/mod.hpp"
#include "modules/processes/table.hpp"
#include "modules/table.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<std::string> fls_names_in_folder_order(const fs::path& d) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(d.c_str());
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(dir);
  return out;
}

// The reply as it was built before the rows were streamed: one record per
// entry from file_entry, folders first, then by lower-cased name, in a tree
// dumped whole. What changes from call to call is taken from `got`.
json fls_tree_reply(const fs::path& d, bool hidden, const json& got) {
  struct Row {
    bool dir;
    std::string key;
    json entry;
  };
  std::vector<Row> rows;
  const auto names = processes::uid_names(core::host());
  for (const std::string& n : fls_names_in_folder_order(d)) {
    if (!hidden && n[0] == '.') continue;
    auto e = files::file_entry(d / n, names);
    if (!e) continue;
    rows.push_back({(*e)["dir"].get<bool>(), core::util::lower_utf8(core::util::repair_utf8(n)), std::move(*e)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.dir != b.dir) return a.dir;
    return a.key < b.key;
  });
  json entries = json::array();
  for (auto& r : rows) entries.push_back(std::move(r.entry));
  json reply = modules::ok(json{{"path", d.string()},
                                {"parent", d.parent_path().string()},
                                {"entries", std::move(entries)},
                                {"protected", core::util::is_protected_path(d)},
                                {"free", got["data"]["free"]},
                                {"total", got["data"]["total"]}})
                   .value;
  reply["collected_at"] = got["collected_at"];
  return reply;
}

std::string fls_streamed(const json& args) {
  std::string text;
  core::json_stream::TextWriter w(text, 2);
  auto r = app::write_query(core::host(), "files.list", args, w);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return text;
}

}  // namespace

TEST(FilesListStream, TextIsTheTreeReplyByteForByte) {
  zorq_test::TempDir t;
  const fs::path d = t.path / "odd";
  fs::create_directories(d / "alpha");
  fs::create_directory(d / "Beta");
  fs::create_directory(d / ".config");
  for (std::string name : {"plain.txt", "Zeta.TXT", "zeta.txt", "Ümlaut.Md", "bad\xff.BIN", "ctl\x01\x1b\t.txt",
                           "quote\"back\\slash", "nl\nname", ".hidden", "trailing.", "closed"})
    zorq_test::write_file(d / name, name);
  zorq_test::write_file(d / (std::string(250, 'L') + ".long"), "x");
  fs::create_directory_symlink("alpha", d / "to-dir");
  fs::create_symlink("gone\xfe", d / "dangling");
  fs::create_symlink("/", d / "to-root");
  fs::create_directory(d / "shut");
  ::chmod((d / "closed").c_str(), 0);
  ::chmod((d / "shut").c_str(), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((d / "plain.txt").c_str(), 4321, 4321), 0);
  }

  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    const json args = {{"path", d.string()}, {"hidden", hidden}};
    const std::string text = fls_streamed(args);
    const json got = json::parse(text);
    EXPECT_EQ(got["_availability"], json({{"status", "available"}}));
    EXPECT_EQ(text, core::json_io::dump_pretty(fls_tree_reply(d, hidden, got)));
    // The value the API and the window receive is the same reply.
    auto value = app::query("files.list", args);
    ASSERT_TRUE(value);
    (*value)["collected_at"] = got["collected_at"];
    (*value)["data"]["free"] = got["data"]["free"];
    EXPECT_EQ(*value, got);
  }

  // The whole program prints it, a final newline after it.
  auto r = zorq_test::run_program({"--query", "files.list", json({{"path", d.string()}}).dump()},
                                  {"HOME=" + t.path.string(), "ZORQ_CONFIG_DIR=" + (t.path / "c").string(),
                                   "ZORQ_DATA_DIR=" + (t.path / "d").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const json printed = json::parse(r.out);
  EXPECT_EQ(r.out, core::json_io::dump_pretty(fls_tree_reply(d, false, printed)) + "\n");
  ::chmod((d / "shut").c_str(), 0700);
}

TEST(FilesListStream, EntriesThatCannotBeLookedAtMakeItPartial) {
  zorq_test::TempDir t;
  ::chmod(t.path.c_str(), 0755);
  // Names can be read, but nothing in the folder can be looked at.
  const fs::path d = t.path / "no-search";
  fs::create_directory(d);
  zorq_test::write_file(d / "one", "1");
  zorq_test::write_file(d / "two", "2");
  ::chmod(d.c_str(), 0644);
  const std::vector<std::string> args = {"--query", "files.list", json({{"path", d.string()}}).dump()};
  const fs::path home = t.path / "home";
  if (::geteuid() == 0 && !core::exec::command_exists("setpriv")) GTEST_SKIP() << "setpriv missing";
  auto r = [&]() -> core::AppResult<core::exec::CommandOutput> {
    // Root looks at everything: another account asks.
    if (::geteuid() == 0) return zorq_test::run_as_account(zorq_test::program(), args, {.home = home});
    fs::create_directories(home);
    std::vector<std::string> run = {"HOME=" + home.string(), "ZORQ_CONFIG_DIR=" + (home / "config").string(),
                                    "ZORQ_DATA_DIR=" + (home / "data").string(), zorq_test::program()};
    run.insert(run.end(), args.begin(), args.end());
    return core::exec::run("/usr/bin/env", run, std::chrono::seconds(60));
  }();
  ::chmod(d.c_str(), 0755);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->code, 0) << r->err;
  const json got = json::parse(r->out);
  std::string reason = "Could not read 2 items: ";
  bool first = true;
  for (const std::string& n : fls_names_in_folder_order(d)) {
    reason += (first ? "" : ", ") + (d / n).string() + " (Permission denied)";
    first = false;
  }
  EXPECT_EQ(got["_availability"], json({{"status", "partial"}, {"reason", reason}}));
  EXPECT_EQ(got["data"]["entries"], json::array());
  EXPECT_EQ(got["data"]["path"], d.string());
  // The availability is written before the rows, as the tree printed it.
  EXPECT_EQ(r->out, core::json_io::dump_pretty(got) + "\n");
}
