// Random input through the software row readers: tool lines of any bytes
// and snapd values of any JSON type never crash them, and what they give
// keeps its shape.
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/flatpak.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/snapd_queries.hpp"

namespace {
using core::json;

// Draws 0 to 24 pieces and joins them. The count n runs down, and at 21, 14 and 7 the piece is one
// random byte instead of an alphabet entry, so a line of ten pieces has one such byte and a line
// of six has none.
std::string fuzz_line(std::mt19937& rng) {
  // The tab is listed three times to make lines with many fields likely. "\xff" and "\xe2\x82" are
  // not valid UTF-8 by themselves, and the empty string adds nothing.
  static const std::string alphabet[] = {"\t", "\t", "\t", "ii ", "hi ", "rc ", "iU", "+", "-", "12", "é", "\xff",
                                         "\xe2\x82", "<", ">", "\"", " ", "\u00a0", ":", "a", "\r", "\n", ""};
  std::uniform_int_distribution<size_t> len(0, 24), pick(0, std::size(alphabet) - 1), byte(0, 255);
  std::string s;
  for (size_t n = len(rng); n > 0; --n)
    s += (n % 7 == 0) ? std::string(1, static_cast<char>(byte(rng))) : alphabet[pick(rng)];
  return s;
}

json fuzz_json(std::mt19937& rng, int depth = 0) {
  static const char* keys[] = {"name", "snap", "plug", "publisher", "connections", "display-name", "validation",
                               "status", "error", "result", "plugs", "installed-size"};
  // Arrays and objects can be drawn at depths 0 to 3; from depth 4 on the range stops at the
  // scalars, which ends the recursion.
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 5 : 7);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    // The cast widens the 32-bit draw before the subtraction, so the result runs from -2147483648
    // to 2147483647 without wrapping.
    case 2: return static_cast<int64_t>(rng()) - (1ll << 31);
    case 3: return 1.5;
    case 4: return "hello";
    case 5: return "Error";
    case 6: {
      json a = json::array();
      for (int i = rng() % 4; i > 0; --i) a.push_back(fuzz_json(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      // A key drawn twice overwrites its first value, so five rounds may leave fewer than five
      // members.
      for (int i = rng() % 6; i > 0; --i) o[keys[rng() % std::size(keys)]] = fuzz_json(rng, depth + 1);
      return o;
    }
  }
}

TEST(SoftwareRowsFuzz, AnyLinesAnyJson) {
  std::mt19937 rng(20261214);
  software::AptContext ctx{{{"a", 1}}, {"a", "a:i386"}};
  for (int i = 0; i < 20000; ++i) {
    std::string line = fuzz_line(rng);
    if (auto row = software::apt_row(ctx, line)) {
      EXPECT_EQ(row->size(), 10u);
      EXPECT_TRUE((*row)["size"].is_number_unsigned());
      EXPECT_EQ((*row)["size"].get<uint64_t>() % 1024, 0u);
    }
    // The line may itself contain newlines, so the number of rows is not fixed and the check looks
    // at their content.
    for (const auto& row : software::apt_rows(ctx, line + "\n" + line)) EXPECT_EQ(row["source"], "apt");
    if (auto row = software::flatpak_row(line)) { EXPECT_EQ(row->size(), 10u); }
    EXPECT_EQ(software::flatpak_remote_row(line).size(), 4u);
    if (auto name = software::removed_package_name(line)) { EXPECT_FALSE(name->empty()); }
    (void)software::is_abnormal_state(line);
    EXPECT_LE(software::maintainer_name(line).size(), line.size());

    json v = fuzz_json(rng);
    EXPECT_EQ(software::snap_row(v).size(), 16u);
    EXPECT_TRUE(software::plug_row(v)["connected"].is_boolean());
    (void)software::is_connection_of(v, "hello");
    EXPECT_LE(software::failed_history_entries(v, 3).size(), 3u);
    EXPECT_LE(software::failed_snap_changes(v, 3).size(), 3u);
  }
}

}  // namespace
