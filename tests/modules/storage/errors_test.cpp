// Storage errors: journal lines to records, ext4 counters from a sysfs tree,
// Btrfs statistics through a fake btrfs, and the whole query with a fake
// journalctl.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/storage/errors.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;
using zorq_test::write_file;

namespace {

TEST(StorageErrors, JournalLines) {
  const std::string out =
      R"({"__REALTIME_TIMESTAMP":"1700000000123456","MESSAGE":"blk_update_request: I/O error, dev sda","_BOOT_ID":"b1"})"
      "\n"
      "not json at all\n"
      R"({"__REALTIME_TIMESTAMP":"17x","MESSAGE":[66,67]})"
      "\n"
      R"({"__REALTIME_TIMESTAMP":1700000000123456})"
      "\n"
      "[1,2]\n"
      "\n";
  EXPECT_EQ(storage::kernel_messages(out), json::parse(R"([
    {"ts":1700000000123,"message":"blk_update_request: I/O error, dev sda","boot":"b1"},
    {"ts":null,"message":[66,67],"boot":null},
    {"ts":null,"message":null,"boot":null},
    {"ts":null,"message":null,"boot":null}])"));
  std::string many;
  for (int i = 0; i < 350; ++i) many += R"({"MESSAGE":"x"})" "\n";
  EXPECT_EQ(storage::kernel_messages(many).size(), 300u);
  EXPECT_EQ(storage::kernel_messages(""), json::array());
}

TEST(StorageErrors, QueryOverTreeAndFakeTools) {
  zorq_test::TempDir root;
  write_file(root.path / "sys/fs/ext4/sda2/errors_count", "3\n");
  write_file(root.path / "sys/fs/ext4/sda2/first_error_time", "1699999999\n");
  write_file(root.path / "sys/fs/ext4/dm-0/errors_count", "0\n");
  write_file(root.path / "sys/fs/ext4/features/metadata_csum_seed", "supported\n");
  write_file(root.path / "proc/self/mounts",
             "/dev/sda2 / ext4 rw 0 0\n/dev/sdb1 /data btrfs rw 0 0\nproc /proc proc rw 0 0\n");
  zorq_test::FakeTools tools;
  tools.prints("journalctl", R"({"__REALTIME_TIMESTAMP":"5000","MESSAGE":"EXT4-fs error"})" "\n");
  tools.prints("btrfs", "[/dev/sdb1].write_io_errs 0\n");
  auto env = storage::errors(core::Host{.root = root.path}).value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  const json& d = env["data"];
  EXPECT_EQ(d["kernel_messages"], json::parse(R"([{"ts":5,"message":"EXT4-fs error","boot":null}])"));
  json ext4 = d["ext4"];
  std::sort(ext4.begin(), ext4.end(), [](const json& a, const json& b) { return a["device"] < b["device"]; });
  EXPECT_EQ(ext4, json::parse(R"([{"device":"dm-0","ext4_errors_count":"0","first_error":null},
    {"device":"sda2","ext4_errors_count":"3","first_error":"1699999999"}])"));
  EXPECT_EQ(d["btrfs"], json::parse(R"([{"mount":"/data","stats":"[/dev/sdb1].write_io_errs 0\n"}])"));
  const std::string calls = tools.calls();
  EXPECT_NE(calls.find("journalctl -k -q --no-pager -o json -n 300 -g I/O error|blk_update_request|"), std::string::npos);
  EXPECT_NE(calls.find("btrfs device stats /data\n"), std::string::npos);

  // Failed runs are no answer: the stats are unknown and the log unread, said so.
  tools.prints("journalctl", R"({"__REALTIME_TIMESTAMP":"5000","MESSAGE":"EXT4-fs error"})" "\n", 2);
  tools.prints("btrfs", "[/dev/sdb1].write_io_errs 0\n", 1);
  const json failed = storage::errors(core::Host{.root = root.path}).value;
  EXPECT_EQ(failed["_availability"], json({{"status", "partial"}, {"reason", "Kernel log not readable: journalctl exited with code 2"}}));
  EXPECT_EQ(failed["data"]["kernel_messages"], json::array());
  EXPECT_EQ(failed["data"]["btrfs"], json::parse(R"([{"mount":"/data","stats":"requires admin"}])"));
  // A search that matched nothing ends 1 with nothing on standard error.
  tools.prints("journalctl", "", 1);
  EXPECT_EQ(storage::errors(core::Host{.root = root.path}).value["_availability"]["status"], "available");

  zorq_test::FakeTools none;  // neither program installed
  const json bare = storage::errors(core::Host{.root = root.path}).value["data"];
  EXPECT_EQ(bare["kernel_messages"], json::array());
  EXPECT_EQ(bare["btrfs"], json::parse(R"([{"mount":"/data","stats":"requires admin"}])"));
  zorq_test::TempDir empty;
  EXPECT_EQ(storage::errors(core::Host{.root = empty.path}).value["data"]["ext4"], json::array());
}

// The alert check's reading: the window's messages only, and no journalctl
// at all where no journal file is kept.
TEST(StorageErrors, RecentMessagesOfAKeptJournal) {
  zorq_test::TempDir root;
  zorq_test::FakeTools tools;
  tools.prints("journalctl", R"({"__REALTIME_TIMESTAMP":"1700000000000000","MESSAGE":"EXT4-fs error"})" "\n");
  const int64_t now = 1'700'000'100'999;
  EXPECT_EQ(storage::recent_kernel_messages(core::Host{.root = root.path}, std::chrono::seconds(600), now), json::array());
  EXPECT_EQ(tools.calls(), "") << "no journal file: journalctl is not started";

  for (const char* kept : {"var/log/journal/0123abcd/system.journal", "run/log/journal/0123abcd/system.journal~"}) {
    zorq_test::TempDir r;
    write_file(r.path / kept, "");
    EXPECT_EQ(storage::recent_kernel_messages(core::Host{.root = r.path}, std::chrono::seconds(600), now),
              json::parse(R"([{"ts":1700000000000,"message":"EXT4-fs error","boot":null}])"))
        << kept;
  }
  EXPECT_NE(tools.calls().find("journalctl -k -q --no-pager -o json -n 300 --since @1699999500 -g I/O error|"),
            std::string::npos)
      << tools.calls();

  // A log that cannot be read holds no message.
  write_file(root.path / "var/log/journal/0123abcd/system.journal", "");
  tools.prints("journalctl", "Failed to open journal", 2);
  EXPECT_EQ(storage::recent_kernel_messages(core::Host{.root = root.path}, std::chrono::seconds(600), now), json::array());
}

}  // namespace
