// The sampler's open files: a kept descriptor reads what its file holds now,
// one that fails is opened again, a missing file costs an open only now and
// then, and paths no longer asked for are let go.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/metrics/kept_files.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using metrics::KeptFiles;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

TEST(MetricsKeptFiles, ReadsWhatTheFileHoldsNowThroughOneDescriptor) {
  TempDir root;
  write_file(root.path / "proc/loadavg", "0.50 0.40 0.30 1/100 42\n");
  KeptFiles files(core::Host{.root = root.path});
  std::string text = "left over";
  ASSERT_TRUE(files.read("proc/loadavg", text, true));
  EXPECT_EQ(text, "0.50 0.40 0.30 1/100 42\n");
  // Written over in place, as the kernel's files change: the same
  // descriptor reads the new text from its start, shorter or longer.
  write_file(root.path / "proc/loadavg", "1.25\n");
  ASSERT_TRUE(files.read("proc/loadavg", text, true));
  EXPECT_EQ(text, "1.25\n");
  EXPECT_EQ(files.kept(), 1u);

  // Longer than one read, record by record or as one record.
  std::string big;
  for (int i = 0; big.size() < 40'000; ++i) big += "processor\t: " + std::to_string(i) + "\ncpu MHz\t\t: 2400.000\n\n";
  write_file(root.path / "proc/cpuinfo", big);
  for (bool one_record : {false, true}) {
    ASSERT_TRUE(files.read("proc/cpuinfo", text, one_record));
    EXPECT_EQ(text, big) << one_record;
  }
  EXPECT_EQ(files.trimmed("proc/loadavg"), "1.25");
  write_file(root.path / "blank", " \n");
  EXPECT_EQ(files.trimmed("blank"), std::nullopt);
  write_file(root.path / "latin1", "caf\xe9\n");
  EXPECT_EQ(files.trimmed("latin1"), std::nullopt);

  // A folder in place of a file: no text, and nothing kept for it.
  fs::create_directories(root.path / "sys/folder");
  const size_t kept = files.kept();
  EXPECT_FALSE(files.read("sys/folder", text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(files.kept(), kept);
}

// A process's /proc file fails once the process has gone: the kept
// descriptor is dropped and the path opened again, never its old text given.
TEST(MetricsKeptFiles, AFailingDescriptorIsOpenedAgain) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  KeptFiles files(core::host());
  const std::string rel = "proc/" + std::to_string(child) + "/stat";
  std::string text;
  ASSERT_TRUE(files.read(rel, text, true));
  EXPECT_TRUE(text.starts_with(std::to_string(child) + " ("));
  EXPECT_EQ(files.kept(), 1u);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(files.read(rel, text, true));
  EXPECT_EQ(text, "");
  EXPECT_EQ(files.kept(), 0u);
}

TEST(MetricsKeptFiles, MissingFilesAreLookedForAgainNowAndThen) {
  TempDir root;
  KeptFiles files(core::Host{.root = root.path});
  std::string text;
  const std::string rel = "sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq";
  EXPECT_FALSE(files.read(rel, text, true));
  write_file(root.path / rel, "2400000\n");
  // Found on the read that looks again, not before.
  for (uint32_t i = 1; i < KeptFiles::kRetryMissing; ++i) ASSERT_FALSE(files.read(rel, text, true)) << i;
  ASSERT_TRUE(files.read(rel, text, true));
  EXPECT_EQ(text, "2400000\n");
  // A fresh reader (a one-shot query) looks at once.
  KeptFiles fresh(core::Host{.root = root.path});
  EXPECT_TRUE(fresh.read(rel, text, true));

  // The same for a path only looked at; one that is there is looked at each time.
  EXPECT_FALSE(files.present("sys/module/nvidia"));
  fs::create_directories(root.path / "sys/module/nvidia");
  for (uint32_t i = 1; i < KeptFiles::kRetryMissing; ++i) ASSERT_FALSE(files.present("sys/module/nvidia")) << i;
  EXPECT_TRUE(files.present("sys/module/nvidia"));
  fs::remove(root.path / "sys/module/nvidia");
  EXPECT_FALSE(files.present("sys/module/nvidia"));
}

TEST(MetricsKeptFiles, FoldersListedAfreshThroughTheKeptDescriptor) {
  TempDir root;
  write_file(root.path / "sys/class/power_supply/AC/type", "Mains\n");
  KeptFiles files(core::Host{.root = root.path});
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(files.names("sys/class/power_supply", names));
  EXPECT_EQ(names, std::vector<std::string>{"AC"});
  write_file(root.path / "sys/class/power_supply/BAT0/type", "Battery\n");
  ASSERT_TRUE(files.names("sys/class/power_supply", names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AC", "BAT0"}));
  EXPECT_EQ(files.kept(), 1u);
  // Not kept: listed, then closed.
  ASSERT_TRUE(files.names("sys/class/power_supply/AC", names, false));
  EXPECT_EQ(names, std::vector<std::string>{"type"});
  EXPECT_EQ(files.kept(), 1u);
  EXPECT_FALSE(files.names("sys/class/hwmon", names));
  EXPECT_TRUE(names.empty());
}

TEST(MetricsKeptFiles, PathsNoLongerAskedForAreLetGo) {
  TempDir root;
  write_file(root.path / "sys/class/power_supply/ucsi-source-psy-1/online", "1\n");
  write_file(root.path / "proc/loadavg", "0.1\n");
  KeptFiles files(core::Host{.root = root.path});
  std::string text;
  ASSERT_TRUE(files.read("sys/class/power_supply/ucsi-source-psy-1/online", text, true));
  // The charger's supply is gone from the listing: only loadavg is read on.
  for (uint64_t round = 0; round < 2 * KeptFiles::kSweepRounds; ++round) {
    ASSERT_TRUE(files.read("proc/loadavg", text, true));
    files.end_round();
  }
  EXPECT_EQ(files.kept(), 1u);
  ASSERT_TRUE(files.read("proc/loadavg", text, true));
  EXPECT_EQ(text, "0.1\n");
}

}  // namespace
