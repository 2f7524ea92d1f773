// Random bytes through every text rule of the updates module: no crash, no
// hang, and the few facts each rule promises whatever it is given.
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/updates/history.hpp"
#include "modules/updates/holds.hpp"
#include "modules/updates/kernels.hpp"
#include "modules/updates/policy.hpp"
#include "modules/updates/reboot.hpp"
#include "modules/updates/repo_health.hpp"
#include "modules/updates/sources.hpp"

namespace {
using nlohmann::json;

// Joins 0 to 39 fragments that the parsers look for, so the text gets past their first checks far
// more often than evenly spread bytes would.
std::string updrand_text(std::mt19937& rng) {
  // The NUL needs the explicit length, because a plain literal would end there and add nothing.
  // "\xff" and a lone "\xc3" are invalid UTF-8, while the three-byte piece is a valid dash.
  static const std::string pieces[] = {"\"", ";", "\n", "\r\n", "//", " ", "\t", "Prompt=", "${distro_id}", ":",
                                       "Update-Package-Lists", "Inst ", "[", "]", "(", ")", "vmlinuz-", "9", "100",
                                       "/", "_", "~", "%", "@", "http://", "file:", std::string("\0", 1), "\xff",
                                       "\xc3", "\xe2\x80\x94", "ii ", "hi ", "linux-image-6.8.0-1"};
  std::string s;
  const size_t n = rng() % 40;
  for (size_t i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
  return s;
}

TEST(UpdatesParsersRandom, RandomTextNeverBreaksTheRules) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 rng(3434);
  for (int round = 0; round < 5000; ++round) {
    const std::string a = updrand_text(rng), b = updrand_text(rng);
    if (auto v = updates::periodic_value(a, "Update-Package-Lists")) { EXPECT_EQ(v->find('"'), std::string::npos); }
    for (const auto& o : updates::allowed_origins(a)) EXPECT_TRUE(o.is_string());
    if (auto p = updates::release_prompt(a)) { EXPECT_EQ(p->find('\n'), std::string::npos); }
    // Both functions must find the same number of entries in the same text.
    EXPECT_EQ(updates::flatpak_update_rows(a).size(), updates::hold_names(a).size());
    // Swapping the arguments must reverse the result: 0 <=> less is greater, and equal stays
    // equal.
    EXPECT_EQ(updates::compare_versions(a, b), 0 <=> updates::compare_versions(b, a));
    EXPECT_EQ(updates::compare_versions(a, a), std::strong_ordering::equal);
    const std::string prefix = updates::index_name_prefix(a);
    EXPECT_EQ(prefix.find('/'), std::string::npos);
    // Without the cast, a byte such as 0xff would be negative where char is signed and fail the
    // comparison.
    for (char c : prefix) EXPECT_GT(static_cast<unsigned char>(c), 0x20);
    EXPECT_LE(updates::last_lines_reversed(a, 3).size(), 3u);
    (void)updates::kernel_rows(a, b);
    (void)updates::kernel_version_of_image(a);
    // A strict dump throws on invalid UTF-8, which package names taken from this text can contain,
    // so the replace handler is needed.
    EXPECT_NO_THROW(updates::kernel_rows(a, b).dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

}  // namespace
