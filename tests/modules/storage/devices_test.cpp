// Block devices: the plain class table, the hwmon temperature search with its
// NVMe fallback, the reply built from lsblk's listing (loop devices counted,
// children passed through, wrong shapes tolerated) and the whole query
// against a fake lsblk, including the older lsblk that refuses PARTN.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/storage/devices.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

// Checks how block devices are classed, how their temperatures are found and how both are joined
// to lsblk's listing in the final reply. The pieces are tried first on small JSON values and a
// temporary sysfs tree, then the whole query runs a fake lsblk whose logged command lines are
// compared exactly, so the column order below matters. One fixture listing of nine devices, two of
// them loops, serves the reply, query and mutation tests. The last test damages that listing at
// random and checks only what must hold for any shape.
constexpr const char* kBlkColumns =
    "NAME,PATH,KNAME,TYPE,SIZE,MODEL,VENDOR,SERIAL,REV,TRAN,ROTA,RM,HOTPLUG,FSTYPE,FSVER,LABEL,UUID,"
    "PARTTYPENAME,PARTLABEL,PARTN,MOUNTPOINTS,FSAVAIL,FSUSED,FSSIZE,FSUSE%,PTTYPE,STATE,RO,DISC-MAX,WWN,PKNAME";

// Returned as text because the fake lsblk has to print it; tests that need the tree parse it
// themselves.
std::string blk_listing() { return zorq_test::read_file(zorq_test::fixture("storage/lsblk-devices.json")); }

TEST(StorageDevices, ClassTable) {
  struct Case {
    const char* device;
    const char* cls;
  };
  // The transport is tried first, then the name, then the rotation flag: sr0 on sata is a SATA SSD
  // but without a transport an optical drive, and vda is a virtual disk although it rotates.
  // Members of the wrong type count as absent, so a numeric name with a list as transport falls
  // through to the flag.
  for (const auto& c : std::vector<Case>{
           {R"({"name":"sdb","tran":"usb","rota":true})", "USB HDD"},
           {R"({"name":"sdb","tran":"usb","rota":false})", "USB flash/SSD"},
           {R"({"name":"mmcblk0","tran":"mmc"})", "SD/MMC card"},
           {R"({"name":"sda","tran":"sata","rota":true})", "SATA HDD"},
           {R"({"name":"sda","tran":"ata","rota":true})", "SATA HDD"},
           {R"({"name":"sda","tran":"sas","rota":false})", "SATA SSD"},
           {R"({"name":"sda","tran":"sata","rota":"1"})", "SATA SSD"},  // only JSON true counts
           {R"({"name":"sda","tran":"sata","rota":1})", "SATA SSD"},
           {R"({"name":"nvme0n1","tran":"nvme","rota":false})", "NVMe SSD"},
           {R"({"name":"sr0","tran":"sata","rota":false})", "SATA SSD"},  // the transport wins
           {R"({"name":"sr0","tran":null})", "Optical drive"},
           {R"({"name":"mmcblk1"})", "SD/eMMC"},
           {R"({"name":"vda","tran":null,"rota":true})", "Virtual disk"},
           {R"({"name":"zram0"})", "Compressed RAM (zram)"},
           {R"({"name":"sdz","tran":"USB","rota":true})", "Disk (rotational)"},  // compared exactly
           {R"({"name":"md0","tran":"fc"})", "Disk"},
           {R"({"name":7,"tran":["usb"],"rota":true})", "Disk (rotational)"},
           {R"({})", "Disk"},
       })
    EXPECT_EQ(storage::disk_class(json::parse(c.device)), c.cls) << c.device;
}

TEST(StorageDevices, DriveTemperature) {
  TempDir t;
  const fs::path& r = t.path;
  // The kernel gives thousandths of a degree, so 35000 is expected as 35.0.
  write_file(r / "sys/block/sda/device/hwmon/hwmon3/temp1_input", "35000\n");
  write_file(r / "sys/block/sdb/device/hwmon/hwmon4/temp1_input", "warm\n");
  write_file(r / "sys/block/sdc/device/hwmon_x", "not a folder");  // cannot be listed: the end
  write_file(r / "sys/block/sdc/device/model", "X");
  write_file(r / "sys/block/sdd/device/hwmon/hwmon5/temp2_input", "41000\n");
  write_file(r / "sys/block/sdd/device/hwmon/hwmon5/temp1_input", "\n");  // blank: the next is tried
  fs::create_directories(r / "sys/block/sde/device");
  // An NVMe namespace without a sensor of its own falls back to its controller: nvme0n1 leads to
  // nvme0, and nvme12n3p1 to nvme12 with namespace and partition cut off. The device folder must
  // exist for this, even when empty.
  write_file(r / "sys/class/nvme/nvme0/hwmon1/temp1_input", "38850\n");
  fs::create_directories(r / "sys/class/block/nvme0n1/device");
  write_file(r / "sys/class/nvme/nvme12/hwmon0/temp1_input", "-5000\n");
  fs::create_directories(r / "sys/class/block/nvme12n3p1/device");
  // The drive's own sensor comes before the controller's: 30.5 is expected, not the 99 degrees
  // offered by nvme1 on the next line.
  write_file(r / "sys/class/block/nvme1n1/device/hwmon2/hwmon2/temp1_input", "30500\n");
  write_file(r / "sys/class/nvme/nvme1/hwmon1/temp1_input", "99000\n");
  write_file(r / "sys/class/nvme/nvme3/hwmon1/temp1_input", "38850\n");  // nvme3n1 has no device folder
  write_file(r / "sys/block/sdf/device/hwmon/hwmon6/temp1_input", std::string(10 * 1024 * 1024, '9'));

  struct Case {
    const char* name;
    std::optional<double> c;
  };
  // The name ../block/sda would resolve to sda's real reading of 35 degrees, so an empty result
  // proves that a name may not step out of its folder.
  for (const auto& c : std::vector<Case>{
           {"sda", 35.0},
           {"sdb", std::nullopt},
           {"sdc", std::nullopt},
           {"sdd", std::nullopt},  // only temp1_input is read
           {"sde", std::nullopt},
           {"nvme0n1", 38.85},
           {"nvme12n3p1", -5.0},
           {"nvme1n1", 30.5},
           {"nvme3n1", std::nullopt},
           {"sdq", std::nullopt},
           {"", std::nullopt},
           {"../block/sda", std::nullopt},
       }) {
    auto v = storage::disk_temperature(c.name, core::Host{.root = r});
    if (c.c) {
      // A fatal check, since the next line dereferences the optional.
      ASSERT_TRUE(v) << c.name;
      EXPECT_DOUBLE_EQ(*v, *c.c) << c.name;
    } else {
      EXPECT_EQ(v, std::nullopt) << c.name;
    }
  }
  // Ten million digits are a number past every float: not finite, so null in the record.
  json sdf = storage::disk_entry(json{{"name", "sdf"}}, core::Host{.root = r});
  EXPECT_EQ(sdf["temperature_c"], nullptr);
}

TEST(StorageDevices, ReplyFromListing) {
  TempDir t;
  write_file(t.path / "sys/block/sda/queue/scheduler", "none [mq-deadline] kyber bfq\n");
  write_file(t.path / "sys/block/sda/device/hwmon/hwmon1/temp1_input", "31000\n");
  // A scheduler file holding just a newline must read as null, like a missing one, and not as an
  // empty string.
  write_file(t.path / "sys/block/vda/queue/scheduler", "\n");
  json data = storage::devices_data(json::parse(blk_listing()), "Filename\tType\tSize\tUsed\tPriority\n",
                                    core::Host{.root = t.path});
  EXPECT_EQ(data["loop_devices"], 2);
  EXPECT_EQ(data["swap"], "Filename\tType\tSize\tUsed\tPriority\n");
  std::vector<std::string> names;
  for (const auto& d : data["disks"]) names.push_back(d["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"sda", "nvme0n1", "sdb", "sdc", "sr0", "vda", "zram0"}));

  struct Want {
    const char* cls;
    bool external;
  };
  // In the order of the names above. External does not follow from the class: sda and sr0 are both
  // SATA HDD here, yet only sr0 is external.
  const Want want[] = {{"SATA HDD", false},     {"NVMe SSD", false}, {"USB flash/SSD", true},
                       {"SATA SSD", true},      {"SATA HDD", true},  {"Virtual disk", false},
                       {"Compressed RAM (zram)", false}};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(data["disks"][i]["class"], want[i].cls) << names[i];
    EXPECT_EQ(data["disks"][i]["external"], want[i].external) << names[i];
  }
  const json& sda = data["disks"][0];
  EXPECT_EQ(sda["scheduler"], "none [mq-deadline] kyber bfq");
  EXPECT_EQ(sda["temperature_c"], 31.0);
  EXPECT_EQ(sda["model"], "WDC WD20EZRZ-00Z");  // lsblk's members kept
  EXPECT_EQ(sda["disc-max"], 0);
  // Children as lsblk wrote them: nothing added.
  EXPECT_EQ(sda["children"], json::parse(blk_listing())["blockdevices"][1]["children"]);
  EXPECT_EQ(data["disks"][5]["scheduler"], nullptr);  // blank
  EXPECT_EQ(data["disks"][6]["scheduler"], nullptr);  // missing
  EXPECT_EQ(data["disks"][1]["temperature_c"], nullptr);

  // Wrong shapes: no list, or entries that are no device.
  for (const char* text : {"null", "[]", R"({"blockdevices":{}})", R"({"blockdevices":"sda"})", R"({})"}) {
    // A listing without an array of devices still gives the full record with empty values, so
    // readers find the same three members.
    json d = storage::devices_data(json::parse(text), "", core::Host{.root = t.path});
    EXPECT_EQ(d, json::parse(R"({"disks":[],"loop_devices":0,"swap":""})")) << text;
  }
  // Of seven entries the four that are not objects are dropped. One object is a loop device; the
  // one whose type is a list is not, and stays a disk beside sdx.
  json odd = storage::devices_data(
      json::parse(R"({"blockdevices":[1, null, "loop", [{"type":"loop"}], {"type":"loop"}, {"type":["loop"]},
                                       {"name":"sdx","class":"mine","hotplug":"1"}]})"),
      std::string("\xff"), core::Host{.root = t.path});
  EXPECT_EQ(odd["loop_devices"], 1);
  ASSERT_EQ(odd["disks"].size(), 2u);
  EXPECT_EQ(odd["disks"][1]["class"], "Disk");  // an existing key is replaced
  // The hotplug value is the string "1", not JSON true, so it does not make the disk external.
  EXPECT_EQ(odd["disks"][1]["external"], false);
  // The invalid byte becomes U+FFFD, because the JSON library by default throws when it writes out
  // a string that is not UTF-8.
  EXPECT_EQ(odd["swap"], "\xEF\xBF\xBD");
}

TEST(StorageDevices, WholeQueryAndTheOlderLsblk) {
  TempDir t;
  write_file(t.path / "proc/swaps", "Filename\tType\n/dev/zram0\tpartition\n");
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // The fake script prints this file, which spares the JSON any shell quoting. It tests its
    // fourth argument, the column list that follows -J, -b and -o.
    write_file(tools.dir.path / "listing.json", blk_listing());
    // util-linux 2.38 refuses the PARTN column and the whole listing with it.
    tools.add("lsblk",
              "case \"$4\" in *,PARTN,*) echo 'lsblk: unknown column: PARTN' >&2; exit 1;; esac\n"
              "cat '" + (tools.dir.path / "listing.json").string() + "'\n");
    json e = storage::devices(tools.host(t.path)).value;
    // The refused first run leaves no mark on the answer once the second succeeds.
    EXPECT_EQ(e["_availability"]["status"], "available");
    EXPECT_EQ(e["data"]["disks"].size(), 7u);
    EXPECT_EQ(e["data"]["swap"], "Filename\tType\n/dev/zram0\tpartition\n");
    std::string second = kBlkColumns;
    // Six characters are the comma and PARTN. PARTTYPENAME and PARTLABEL come earlier in the list
    // but differ at the fifth letter or before, so the search does not stop at them.
    second.erase(second.find(",PARTN"), 6);
    EXPECT_EQ(tools.calls(), std::string("lsblk -J -b -o ") + kBlkColumns + "\nlsblk -J -b -o " + second + "\n");
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("lsblk", blk_listing());
    TempDir bare;  // no /proc/swaps
    json e = storage::devices(tools.host(bare.path)).value;
    // An absent swaps file reads as empty text, not null, and does not lower the availability.
    EXPECT_EQ(e["data"]["swap"], "");
    EXPECT_EQ(e["data"]["loop_devices"], 2);
    EXPECT_EQ(tools.calls(), std::string("lsblk -J -b -o ") + kBlkColumns + "\n");  // one run
  }
  struct Case {
    const char* script;
    const char* reason;
    int runs;
  };
  // The complaint about PARTN alone decides on a second run, not the exit code: the middle case
  // ends with 2 and is still asked again, fails again and reports that code. The last case exits
  // with 0, so its cut-off JSON is found by the parser.
  for (const auto& c : std::vector<Case>{
           // Any other complaint is a failure, not a reason to ask again.
           {"echo 'lsblk: unknown column: FOO' >&2; exit 1", "lsblk exited with code 1", 1},
           {"echo 'lsblk: unknown column: PARTN' >&2; exit 2", "lsblk exited with code 2", 2},
           {"echo '{\"blockdevices\": ['", "lsblk returned invalid JSON: ", 1},
       }) {
    // New tools for each case start an empty call log, so the newlines counted below are this
    // case's runs.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("lsblk", std::string(c.script) + "\n");
    json e = storage::devices(tools.host(t.path)).value;
    EXPECT_EQ(e["_availability"]["status"], "unsupported") << c.script;
    // Compared by prefix because the parser's own message follows the invalid JSON text.
    EXPECT_TRUE(e["_availability"]["reason"].get<std::string>().starts_with(c.reason)) << e.dump();
    EXPECT_EQ(e["data"], nullptr);
    std::string calls = tools.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), c.runs) << c.script;
  }
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  json e = storage::devices(none.host(t.path)).value;
  EXPECT_EQ(e["_availability"]["status"], "unsupported");
  EXPECT_EQ(e["_availability"]["reason"], "'lsblk' is not installed");
}

}  // namespace

namespace {

TEST(StorageDevices, MutatedListings) {
  // A fixed seed with plain remainders gives the same listings on every platform, as the standard
  // fixes this generator's output; a failing round can be repeated.
  std::mt19937 rng(15);
  const json base = json::parse(blk_listing());
  // Eight values, matching the remainder by 8 that picks one below.
  const json kinds[] = {nullptr, 1, "loop", "usb", json::array(), json::object(), true, -0.5};
  TempDir t;
  for (int round = 0; round < 2000; ++round) {
    json v = base;
    for (int n = 1 + rng() % 3; n > 0; --n) {
      json* at = &v;
      // Walks down from the root, stopping with a chance of one in four at each level, so even the
      // whole document can be replaced. The test for empty comes before the remainder by size,
      // which would otherwise divide by zero.
      while ((at->is_array() || at->is_object()) && !at->empty() && rng() % 4 != 0) {
        auto it = at->begin();
        std::advance(it, rng() % at->size());
        at = &*it;
      }
      *at = kinds[rng() % 8];
    }
    json d = storage::devices_data(v, "", core::Host{.root = t.path});
    ASSERT_TRUE(d["disks"].is_array());
    // The listing has seven disks and two loops, and a mutation never adds an entry. The sum can
    // fall below nine when an entry turns into a non-object or the list is lost.
    EXPECT_LE(d["disks"].size() + d["loop_devices"].get<size_t>(), 9u);
    for (const auto& disk : d["disks"]) {
      EXPECT_TRUE(disk["class"].is_string());
      EXPECT_TRUE(disk["external"].is_boolean());
    }
  }
}

}  // namespace
