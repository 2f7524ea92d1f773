// Storage errors: journal lines to records, ext4 counters from a sysfs tree,
// Btrfs statistics through a fake btrfs, and the whole query with a fake
// journalctl.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/storage/errors.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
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
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("journalctl", R"({"__REALTIME_TIMESTAMP":"5000","MESSAGE":"EXT4-fs error"})" "\n");
  tools.prints("btrfs", "[/dev/sdb1].write_io_errs 0\n");
  auto env = storage::errors(tools.host(root.path)).value;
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
  const json failed = storage::errors(tools.host(root.path)).value;
  EXPECT_EQ(failed["_availability"], json({{"status", "partial"}, {"reason", "Kernel log not readable: journalctl exited with code 2"}}));
  EXPECT_EQ(failed["data"]["kernel_messages"], json::array());
  EXPECT_EQ(failed["data"]["btrfs"], json::parse(R"([{"mount":"/data","stats":"requires admin"}])"));
  // A search that matched nothing ends 1 with nothing on standard error; so
  // does one where there is no journal at all, which read nothing.
  tools.prints("journalctl", "", 1);
  EXPECT_EQ(storage::errors(tools.host(root.path)).value["_availability"],
            json({{"status", "partial"},
                  {"reason", "Kernel log not readable: No journal files were found: systemd-journald keeps no journal "
                             "on this system."}}));
  zorq_test::write_file(root.path / "var/log/journal/m1/system.journal", "x");
  EXPECT_EQ(storage::errors(tools.host(root.path)).value["_availability"]["status"], "available");

  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};  // neither program installed
  const json bare = storage::errors(none.host(root.path)).value["data"];
  EXPECT_EQ(bare["kernel_messages"], json::array());
  EXPECT_EQ(bare["btrfs"], json::parse(R"([{"mount":"/data","stats":"requires admin"}])"));
  zorq_test::TempDir empty;
  EXPECT_EQ(storage::errors(none.host(empty.path)).value["data"]["ext4"], json::array());
}

// The alert check's reading: the window's messages only, and no journalctl
// at all where no journal file is kept.
TEST(StorageErrors, RecentMessagesOfAKeptJournal) {
  zorq_test::TempDir root;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("journalctl", R"({"__REALTIME_TIMESTAMP":"1700000000000000","MESSAGE":"EXT4-fs error"})" "\n");
  const int64_t now = 1'700'000'100'999;
  EXPECT_EQ(storage::recent_kernel_messages(tools.host(root.path), std::chrono::seconds(600), now), json::array());
  EXPECT_EQ(tools.calls(), "") << "no journal file: journalctl is not started";

  for (const char* kept : {"var/log/journal/0123abcd/system.journal", "run/log/journal/0123abcd/system.journal~"}) {
    zorq_test::TempDir r;
    write_file(r.path / kept, "");
    EXPECT_EQ(storage::recent_kernel_messages(tools.host(r.path), std::chrono::seconds(600), now),
              json::parse(R"([{"ts":1700000000000,"message":"EXT4-fs error","boot":null}])"))
        << kept;
  }
  EXPECT_NE(tools.calls().find("journalctl -k -q --no-pager -o json -n 300 --since @1699999500 -g I/O error|"),
            std::string::npos)
      << tools.calls();

  // A log that cannot be read holds no message.
  write_file(root.path / "var/log/journal/0123abcd/system.journal", "");
  tools.prints("journalctl", "Failed to open journal", 2);
  EXPECT_EQ(storage::recent_kernel_messages(tools.host(root.path), std::chrono::seconds(600), now), json::array());
}

// Each alert pass asks again: while the journal files hold nothing new, no
// journalctl is run and the last answer is given less what has left the
// window; an entry journald appends (counted in the file's header, whatever
// the size and time of the file say) is read on the next pass.
TEST(StorageErrors, RecentMessagesReadAgainOnlyWhenTheJournalChanged) {
  zorq_test::TempDir root;
  const fs::path folder = root.path / "var/log/journal/0123abcd";
  std::string header(272, '\0');
  header.replace(0, 8, "LPKSHHRH");
  write_file(folder / "system.journal", header);
  write_file(folder / "system@0123-0000000000000001-0005f0000000000.journal", header);
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  auto runs = [&] {
    const std::string calls = tools.calls();
    return std::count(calls.begin(), calls.end(), '\n');
  };
  auto error_at = [](int64_t ms, const char* text) {
    return json{{"__REALTIME_TIMESTAMP", std::to_string(ms * 1000)}, {"MESSAGE", text}}.dump() + "\n";
  };
  auto recent = [&](int64_t now) {
    return storage::recent_kernel_messages(tools.host(root.path), std::chrono::seconds(600), now);
  };
  const int64_t t0 = 1'700'000'000'000;
  const json old_error = json::parse(R"([{"ts":1699999900000,"message":"I/O error, dev sda","boot":null}])");

  tools.prints("journalctl", error_at(t0 - 100'000, "I/O error, dev sda"));
  EXPECT_EQ(recent(t0), old_error);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(recent(t0 + 60'000), old_error);
  EXPECT_EQ(runs(), 1) << "nothing new: no run";
  EXPECT_EQ(recent(t0 + 600'000), json::array()) << "left the window";
  EXPECT_EQ(runs(), 1);

  // journald appends an entry: the count in the header moves; size and
  // modification time as they were.
  const auto mtime = fs::last_write_time(folder / "system.journal");
  header[152] = 1;
  write_file(folder / "system.journal", header);
  fs::last_write_time(folder / "system.journal", mtime);
  tools.prints("journalctl", error_at(t0 + 590'000, "EXT4-fs error (device sda2)"));
  EXPECT_EQ(recent(t0 + 600'000),
            json::parse(R"j([{"ts":1700000590000,"message":"EXT4-fs error (device sda2)","boot":null}])j"));
  EXPECT_EQ(runs(), 2);

  // A failed run is no answer to keep: the next pass runs again.
  header[152] = 2;
  write_file(folder / "system.journal", header);
  tools.prints("journalctl", "Failed to open journal", 2);
  EXPECT_EQ(recent(t0 + 601'000), json::array());
  EXPECT_EQ(recent(t0 + 602'000), json::array());
  EXPECT_EQ(runs(), 4);
  // A clock that went back past the last start asks journalctl again.
  tools.prints("journalctl", error_at(t0 + 590'000, "EXT4-fs error (device sda2)"));
  EXPECT_EQ(recent(t0 + 603'000).size(), 1u);
  EXPECT_EQ(runs(), 5);
  tools.prints("journalctl", error_at(t0 - 100'000, "I/O error, dev sda"));
  EXPECT_EQ(recent(t0), old_error);
  EXPECT_EQ(runs(), 6);
}

}  // namespace
