// Every storage parser fed truncated and random input: smartctl reports with
// floats, negatives, text and 2^64; non-JSON journal lines; 1 MB fstab lines;
// lsblk values of the wrong type; history samples of any shape. Each answers
// its fallback shape and never throws.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/storage/devices.hpp"
#include "modules/storage/encryption.hpp"
#include "modules/storage/errors.hpp"
#include "modules/storage/fstab.hpp"
#include "modules/storage/history.hpp"
#include "modules/storage/smart.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

json rnd_value(std::mt19937& rng, int depth) {
  // Below depth 2 only the seven scalar cases can be drawn, which ends the recursion: containers
  // occur at depths 0 to 2, and whatever sits at depth 3 is a plain value.
  switch (rng() % (depth > 2 ? 7 : 9)) {
    case 0: return nullptr;
    // rng() yields 0 to 2^32 - 1, so the shift covers the signed 32-bit range, -2147483648 to
    // 2147483647.
    case 1: return static_cast<int64_t>(rng()) - (1LL << 31);
    case 2: return UINT64_MAX;
    // Gives 85.0 up to about 99.14, mostly with a fraction, where a parser may expect an integer.
    case 3: return 85.0 + (rng() % 100) / 7.0;
    case 4: return "text";
    case 5: return rng() % 2 == 0;
    case 6: return -1;
    case 7: {
      json a = json::array();
      for (unsigned i = rng() % 4; i > 0; --i) a.push_back(rnd_value(rng, depth + 1));
      return a;
    }
    default: {
      // Field names the parsers may look up, so that random objects get past the missing-key paths
      // and reach the type checks with wrong values.
      static const char* keys[] = {"smart_status", "passed", "nvme_smart_health_information_log", "percentage_used",
                                   "available_spare", "data_units_written", "critical_warning", "ata_smart_attributes",
                                   "table", "id", "raw", "value", "when_failed", "name", "type", "fstype", "path",
                                   "children", "mountpoints", "blockdevices", "mounts", "mount", "used", "total", "ts"};
      json o = json::object();
      // Up to four draws; a repeated key overwrites the earlier value, so the object can end up
      // smaller.
      for (unsigned i = rng() % 5; i > 0; --i) o[keys[rng() % std::size(keys)]] = rnd_value(rng, depth + 1);
      return o;
    }
  }
}

// Any byte may occur, including NUL, newlines and sequences that are not valid UTF-8.
std::string rnd_text(std::mt19937& rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(rng() % 256));
  return s;
}

TEST(StorageParsersRandom, NeverThrowAndKeepTheirShape) {
  // The fixed seed makes a failing round repeatable. Adding or reordering draws changes all the
  // input after them.
  std::mt19937 rng(27);
  const std::string smart_fixture = zorq_test::read_file(zorq_test::fixture("storage/smart-ata.json"));
  const std::string lsblk_fixture = zorq_test::read_file(zorq_test::fixture("storage/lsblk-luks-lvm.json"));
  for (int round = 0; round < 400; ++round) {
    json v = rnd_value(rng, 0);
    json findings = storage::smart_findings(v);
    // Indexing a missing key on a non-const json inserts null, so a lost field fails the type
    // check here instead of going unnoticed.
    ASSERT_TRUE(findings["findings"].is_array());
    ASSERT_TRUE(findings["note"].is_string());
    json enc = storage::encryption_data(v, rnd_text(rng, rng() % 200), false, false);
    // The key count is fixed: fields without usable input must still be present.
    ASSERT_EQ(enc.size(), 8u);
    ASSERT_TRUE(enc["swap_encrypted_or_none"].is_boolean());
    // The root does not exist, so the machine running the test cannot add anything to the reply.
    ASSERT_TRUE(storage::devices_data(v, rnd_text(rng, 50), core::Host{.root = "/nonexistent"})["disks"].is_array());
    ASSERT_TRUE(storage::history_of(json::array({v, rnd_value(rng, 0)}))["trend"].is_array());
    ASSERT_TRUE(storage::kernel_message(v).is_object());
    ASSERT_TRUE(storage::kernel_messages(rnd_text(rng, rng() % 300)).is_array());
    ASSERT_TRUE(storage::fstab_rows(rnd_text(rng, rng() % 300)).is_array());
    // Truncated fixtures: whatever still parses gives the same shapes.
    for (const std::string* text : {&smart_fixture, &lsblk_fixture}) {
      // The cut length is 0 to size - 1, so the text is never whole, and the fixtures must not be
      // empty or the modulo divides by zero. With exceptions off, a failed parse gives a discarded
      // value, which the parsers must also accept.
      auto cut = json::parse(text->substr(0, rng() % text->size()), nullptr, false);
      ASSERT_TRUE(storage::smart_findings(cut)["findings"].is_array());
      ASSERT_EQ(storage::encryption_data(cut, "", false, false).size(), 8u);
    }
  }
  // 1 << 20 is 1,048,576 characters, all of which must come back as the source field.
  const std::string long_line(1 << 20, 'x');
  auto rows = storage::fstab_rows(long_line + " / ext4\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["source"].get<std::string>().size(), long_line.size());
  // The line has only three fields, so the sixth is null.
  EXPECT_TRUE(rows[0]["pass"].is_null());
  // 2^64 data units and the largest exact count never wrap.
  json big = {{"nvme_smart_health_information_log", {{"data_units_written", UINT64_MAX}}}};
  EXPECT_EQ(storage::smart_findings(big)["findings"].size(), 1u);
}

}  // namespace
