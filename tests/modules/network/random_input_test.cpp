// Random input for the terse splitter and the daily usage reader: the
// splitter undoes exactly the escaping nmcli applies, and no minute log,
// however damaged, breaks the usage reply.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "modules/network/nmcli.hpp"
#include "modules/network/usage.hpp"
#include "support/fixtures.hpp"

TEST(NetworkRandomInput, TerseFieldsRoundTrip) {
  std::mt19937 rng(3601);
  const std::string alphabet = std::string("ab:\\\r \xc3\xa9") + '\0';
  for (int round = 0; round < 5000; ++round) {
    network::TerseRow fields(1 + rng() % 6);
    for (auto& f : fields)
      for (size_t n = rng() % 8; n > 0; --n) f += alphabet[rng() % alphabet.size()];
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) line += ':';
      for (char c : fields[i]) {
        if (c == ':' || c == '\\') line += '\\';
        line += c;
      }
    }
    ASSERT_EQ(network::split_terse_fields(line), fields) << line;
    // Any text at all: never throws, never an empty row.
    std::string noise(rng() % 20, ' ');
    for (auto& c : noise) c = alphabet[rng() % alphabet.size()];
    ASSERT_FALSE(network::split_terse_fields(noise).empty());
    ASSERT_NO_THROW((void)network::terse_rows(noise + "\r\n" + line + "\n"));
  }
}

TEST(NetworkRandomInput, DamagedMinuteLogs) {
  std::mt19937 rng(3602);
  const std::vector<std::string> pieces = {
      "{\"ts\":", "1760000000000", "-1", "1.5e3", "\"x\"", "1180591620717411303424", ",\"rx\":", ",\"tx\":",
      "1e308", "NaN", "-0", "null", "}", "{", "[", "]", "\n", "\r\n", "\xff", "\"", ",", ":", " "};
  zorq_test::TempDir dir;
  auto store = core::store::JsonlStore::make(dir.path, "minute", 2'000'000, 2);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (size_t n = rng() % 200; n > 0; --n) text += pieces[rng() % pieces.size()];
    zorq_test::write_file(store.path, text);
    core::json got;
    ASSERT_NO_THROW(got = network::usage_from(store, nullptr)) << text;
    std::string last;
    for (const auto& day : got["daily"]) {
      ASSERT_TRUE(day["rx"].is_null() || day["rx"].is_number_float());
      ASSERT_TRUE(day["tx"].is_null() || day["tx"].is_number_float());
      const std::string d = day["day"];
      ASSERT_TRUE(last.empty() || last < d);  // ascending, one row per day
      last = d;
    }
    ASSERT_NO_THROW((void)got.dump());
  }
}
