// The diagnostic bundle with canned producers: one private archive, no
// staging left behind, secrets masked, and every way a run can end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/native/diagnostic_bundle.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;

struct BnSink : core::tasks::ProgressSink {
  std::vector<std::pair<double, std::string>> steps;
  int cancel_at = -1;  // cancelled once this many files were started
  void log(std::string_view) override {}
  void progress(std::optional<double> p, std::string_view stage) override { steps.emplace_back(p.value_or(-1), stage); }
  bool cancelled() const override { return cancel_at >= 0 && static_cast<int>(steps.size()) >= cancel_at; }
};

std::vector<actions::native::BundleFile> bn_files() {
  std::vector<actions::native::BundleFile> files;
  for (auto& f : actions::native::bundle_files(core::host())) {
    std::string name = f.name;
    files.push_back({name, [name] {
                       return json{{"file", name},
                                   {"password", "hunter2"},
                                   {"message", "curl https://bob:hunter2@example.com/x"},
                                   {"nested", {{"api_key", 12345}, {"list", json::array({"Bearer abcdefghijklmnopqrstuvwxyz"})}}}};
                     }});
  }
  return files;
}

std::vector<fs::path> bn_entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class BnRuns : public testing::Test {
 protected:
  zorq_test::TempDir tmp;
  fs::path dest = tmp.path / "out";
  fs::path staging = tmp.path / "data/tmp";
  void SetUp() override { fs::create_directories(dest); }
};

TEST(BnTable, TwelveFilesInOrder) {
  std::vector<std::string> names;
  for (const auto& f : actions::native::bundle_files(core::host())) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"system.json", "hardware.json", "storage.json", "services-failed.json",
                                             "boot.json", "issues.json", "crashes.json", "network.json", "packages.json",
                                             "journal-errors-this-boot.json", "kernel.json", "capabilities.json"}));
}

// The files are read after the host they were made for is gone, and another
// lives where it was: each still answers for its own machine, by its
// variables too. Reading through a reference to the first host would give
// the second's answers (or read freed memory).
TEST(BnTable, FilesOutliveTheirHost) {
  zorq_test::TempDir first, second, no_tools;
  zorq_test::write_file(first.path / "proc/sys/kernel/hostname", "first-machine\n");
  zorq_test::write_file(second.path / "proc/sys/kernel/hostname", "second-machine\n");
  auto machine = [&](const fs::path& root, const std::string& desktop) {
    core::Host h = zorq_test::tools_host({no_tools.path}, root);
    h.environment = core::Host::Environment{{"XDG_CURRENT_DESKTOP", desktop}};
    return h;
  };
  std::optional<core::Host> host(machine(first.path, "first-desk"));
  auto files = actions::native::bundle_files(*host);
  host.reset();
  host.emplace(machine(second.path, "second-desk"));

  ASSERT_EQ(files.front().name, "system.json");
  const json system = files.front().produce();
  EXPECT_EQ(system["data"]["hostname"], "first-machine") << system.dump();
  EXPECT_EQ(system["data"]["desktop"], "first-desk");
  // The copy is kept as long as any file is: another file still reads it.
  const std::string kept_name = files.back().name;
  files.erase(files.begin(), files.end() - 1);
  EXPECT_EQ(kept_name, "capabilities.json");
  EXPECT_FALSE(files.back().produce().is_null());
}

TEST_F(BnRuns, OnePrivateArchiveWithOneFolderOfThirteenFiles) {
  BnSink sink;
  auto r = actions::native::diagnostic_bundle_with(core::host(), dest.string(), sink, bn_files(), staging);
  ASSERT_TRUE(r) << r.error().message;
  auto made = bn_entries(dest);
  ASSERT_EQ(made.size(), 1u);
  const fs::path archive = made[0];
  EXPECT_EQ((*r)["bundle"], archive.string());
  EXPECT_TRUE(archive.filename().string().starts_with("zorq-diagnostics-"));
  EXPECT_TRUE(archive.filename().string().ends_with(".tar.gz"));
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ((*r)["size"], static_cast<uint64_t>(st.st_size));
  EXPECT_EQ((*r)["verification"]["status"], "verified");
  EXPECT_TRUE(bn_entries(staging).empty());

  auto list = core::exec::run("tar", {"tzf", archive.string()}, std::chrono::seconds(30));
  ASSERT_TRUE(list && list->code == 0);
  std::string top = archive.filename().string();
  top = top.substr(0, top.size() - std::string(".tar.gz").size());
  std::vector<std::string> entries;
  for (auto line : core::util::split_lines(list->out)) entries.emplace_back(line);
  std::sort(entries.begin(), entries.end());
  ASSERT_EQ(entries.size(), 14u);  // the folder and its thirteen files
  EXPECT_EQ(entries[0], top + "/");
  EXPECT_NE(std::find(entries.begin(), entries.end(), top + "/README.txt"), entries.end());

  // Secrets are masked in every file; the README is as written.
  auto all = core::exec::run("tar", {"xzf", archive.string(), "-O"}, std::chrono::seconds(30));
  ASSERT_TRUE(all && all->code == 0);
  EXPECT_EQ(all->out.find("hunter2"), std::string::npos);
  EXPECT_EQ(all->out.find("12345"), std::string::npos);
  EXPECT_EQ(all->out.find("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  auto readme = core::exec::run("tar", {"xzf", archive.string(), "-O", top + "/README.txt"}, std::chrono::seconds(30));
  EXPECT_EQ(readme->out, actions::native::kBundleReadme);
  auto one = core::exec::run("tar", {"xzf", archive.string(), "-O", top + "/system.json"}, std::chrono::seconds(30));
  EXPECT_EQ(one->out.substr(0, 4), "{\n  ");
  EXPECT_NE(one->out.back(), '\n');

  ASSERT_EQ(sink.steps.size(), 12u);
  EXPECT_EQ(sink.steps[0], (std::pair<double, std::string>{0.0, "Collecting system.json"}));
  EXPECT_DOUBLE_EQ(sink.steps[11].first, 82.5);
}

TEST_F(BnRuns, TakenNamesGetANumber) {
  BnSink s1, s2, s3;
  ASSERT_TRUE(actions::native::diagnostic_bundle_with(core::host(), dest.string(), s1, bn_files(), staging));
  // Same second most of the time; when the clock ticks, the names differ anyway.
  auto first = bn_entries(dest)[0].filename().string();
  std::string stem = first.substr(0, first.size() - 7);
  zorq_test::write_file(dest / (stem + "-2.tar.gz"), "someone else's");
  auto r = actions::native::diagnostic_bundle_with(core::host(), dest.string(), s2, bn_files(), staging);
  ASSERT_TRUE(r);
  std::string name = fs::path((*r)["bundle"].get<std::string>()).filename().string();
  if (name.starts_with(stem)) { EXPECT_EQ(name, stem + "-3.tar.gz"); }
  EXPECT_EQ(zorq_test::read_file(dest / (stem + "-2.tar.gz")), "someone else's");
  EXPECT_TRUE(bn_entries(staging).empty());
}

TEST_F(BnRuns, CancelledMissingOrFailingLeaveNothing) {
  {
    BnSink sink;
    sink.cancel_at = 4;  // before the fifth file
    auto r = actions::native::diagnostic_bundle_with(core::host(), dest.string(), sink, bn_files(), staging);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message, "Cancelled");
    EXPECT_EQ(sink.steps.size(), 4u);
  }
  {
    BnSink sink;
    auto r =
        actions::native::diagnostic_bundle_with(core::host(), (tmp.path / "missing").string(), sink, bn_files(), staging);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::ErrorCode::NotFound);
  }
  {
    // tar fails: its error, and the archive it could not fill is gone.
    zorq_test::TempDir bin;
    zorq_test::write_file(bin.path / "tar", "#!/bin/sh\necho 'tar: cannot write' >&2\nexit 2\n");
    fs::permissions(bin.path / "tar", fs::perms::owner_all);
    BnSink sink;
    auto r = actions::native::diagnostic_bundle_with(zorq_test::tools_host({bin.path}), dest.string(), sink, bn_files(),
                                                 staging);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "tar exited with code 2");
    EXPECT_EQ(r.error().detail.value_or(""), "tar: cannot write");
  }
  EXPECT_TRUE(bn_entries(dest).empty());
  EXPECT_TRUE(bn_entries(staging).empty());
}

}  // namespace
