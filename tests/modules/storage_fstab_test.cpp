// The fstab rows over fixture text and a fixture root, findmnt as a fake tool.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/storage/fstab.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

TEST(StorageFstab, RowsOfEntryLines) {
  const std::string text =
      "# /etc/fstab: static file system information.\n"
      "UUID=abcd / ext4 defaults 0 1\n"
      "\n"
      "   # indented comment\n"
      "/swap.img\tnone\tswap\tsw\r\n"
      "/dev/sdb1 /mnt/My\\040Disk ntfs rw 0 2 # trailing comment\n"
      "   \t\n";
  // Fields stay text, even the numbers, and absent trailing ones become null. The \040 escape is
  // kept as written, the carriage return must not cling to "sw", and the trailing comment adds no
  // field. Comment and blank lines give no row, even when indented.
  const json want = json::array({
      {{"source", "UUID=abcd"}, {"target", "/"}, {"fstype", "ext4"}, {"options", "defaults"}, {"dump", "0"}, {"pass", "1"}},
      {{"source", "/swap.img"}, {"target", "none"}, {"fstype", "swap"}, {"options", "sw"}, {"dump", nullptr}, {"pass", nullptr}},
      {{"source", "/dev/sdb1"}, {"target", "/mnt/My\\040Disk"}, {"fstype", "ntfs"}, {"options", "rw"}, {"dump", "0"}, {"pass", "2"}},
  });
  EXPECT_EQ(storage::fstab_rows(text), want);
  // Empty text gives an empty array, not null.
  EXPECT_EQ(storage::fstab_rows(""), json::array());
}

TEST(StorageFstab, DataFromRootAndFindmnt) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "etc/fstab", "LABEL=root / ext4 defaults 0 1\n");
  {
    // This scope ends the fake findmnt before the part below that needs it to be missing.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("findmnt", R"({"filesystems":[{"target":"/","source":"/dev/sda1","children":[]}]})");
    auto d = storage::fstab_data(tools.host(root.path));
    EXPECT_EQ(d["fstab"].size(), 1u);
    EXPECT_EQ(d["fstab"][0]["source"], "LABEL=root");
    // The "filesystems" array is passed on as findmnt printed it, nested children included.
    EXPECT_EQ(d["mounted"], json::parse(R"([{"target":"/","source":"/dev/sda1","children":[]}])"));
    // The log holds one line per run, so this pins both the arguments and that findmnt ran once.
    EXPECT_EQ(tools.calls(), "findmnt -J --real\n");

    // Valid JSON without "filesystems" gives null, which keeps it apart from an empty list.
    tools.prints("findmnt", "{\"other\":1}");
    EXPECT_TRUE(storage::fstab_data(tools.host(root.path))["mounted"].is_null());
    tools.prints("findmnt", R"({"filesystems":[]})", 1);  // a failed run counts as nothing
    EXPECT_TRUE(storage::fstab_data(tools.host(root.path))["mounted"].is_null());
  }
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};  // findmnt missing: the fstab rows stay
  auto d = storage::fstab_data(none.host(root.path));
  EXPECT_TRUE(d["mounted"].is_null());
  EXPECT_EQ(d["fstab"].size(), 1u);

  // A FIFO in the file's place is not opened.
  zorq_test::TempDir odd;
  std::filesystem::create_directories(odd.path / "etc");
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // here.
  ASSERT_EQ(::mkfifo((odd.path / "etc/fstab").c_str(), 0644), 0);
  EXPECT_EQ(storage::fstab_data(none.host(odd.path))["fstab"], json::array());
}
