// Text, descriptor and enum-name helpers.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/enum_names.hpp"
#include "core/util/gvariant.hpp"
#include "core/util/text.hpp"

using namespace core::util;
using Lines = std::vector<std::string_view>;

TEST(Text, Utf8CheckAndRepair) {
  const std::string bad = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    bool valid;
    std::string repaired;
  } cases[] = {
      {"", true, ""},
      {"h\xC3\xA9llo \xF0\x9F\x98\x80", true, "h\xC3\xA9llo \xF0\x9F\x98\x80"},
      {"\xC0\xAF", false, bad + bad},                       // overlong: two stray bytes
      {"\xE0\x80\xAF", false, bad + bad + bad},             // overlong three-byte form
      {"\xED\xA0\x80", false, bad + bad + bad},             // surrogate
      {"a\xE2\x82", false, "a" + bad},                      // truncated: one maximal subpart
      {"\xE2\x82z", false, bad + "z"},
      {"\xF4\x90\x80\x80", false, bad + bad + bad + bad},   // beyond U+10FFFF
      {"x\xFFy\xF0\x9F\x98", false, "x" + bad + "y" + bad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << testing::PrintToString(c.in);
    EXPECT_EQ(repair_utf8(std::string_view(c.in)), c.repaired) << testing::PrintToString(c.in);
    EXPECT_EQ(repair_utf8(std::string(c.in)), c.repaired);
    EXPECT_TRUE(is_valid_utf8(repair_utf8(std::string_view(c.in))));
    // Walking the characters one by one steps over bad bytes the same way.
    std::string walked;
    for (size_t i = 0; i < c.in.size();) append_utf8(walked, next_code_point(c.in, i));
    EXPECT_EQ(walked, c.repaired) << testing::PrintToString(c.in);
  }
}

TEST(Text, TrimTakesUnicodeSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},                 // no-break space, em space
      {"\xE3\x80\x80x y\xE2\x81\x9F", "x y"},         // ideographic space, medium math space
      {"\xC2\xA1x", "\xC2\xA1x"},                     // inverted "!" is no space
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},             // zero-width space is not white space
      {"\xE2\x80", "\xE2\x80"},                       // cut sequence stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(trim_view(c.in), c.want);
  }
}

TEST(Text, LowerCaseIsTheFullMapping) {
  const std::string bad = "\xEF\xBF\xBD";
  struct LowerCase {
    std::string in, out;
  };
  const LowerCase cases[] = {
      {"", ""},
      {"ABC xyz", "abc xyz"},
      {"ÄRGER", "ärger"},
      {"ΣΑΣ", "σας"},                            // final sigma at the end of the word
      {"ΟΔΟΣ ΣΑΣ.", "οδος σας."},                // and before punctuation
      {"Σ", "σ"},                                // alone it is no word end
      {"ΑΣΑ", "ασα"},                            // medial
      {"ΆΈΉΊΌΎΏ", "άέήίόύώ"},
      {"İ", "i\xcc\x87"},                        // i and a combining dot above
      {"İSTANBUL", "i\xcc\x87stanbul"},
      {"STRAẞE", "straße"},                      // capital sharp s
      {"ß", "ß"},                                // already lower case, not "ss"
      {"ПРИВЕТ, МИР", "привет, мир"},
      {"ЁЖИК Ї", "ёжик ї"},
      {"\xC7\x85", "\xC7\x86"},                    // title-case Dž
      {"\xE2\x84\xAA", "k"},                      // Kelvin sign
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},    // Deseret: beyond the 16-bit range
      {"A\xFF" "B", "a" + bad + "b"},              // invalid bytes repaired
      {"Ä\xC3", "ä" + bad},                       // cut sequence at the end
      {"\xED\xA0\x80Σ", bad + bad + bad + "σ"},   // surrogate bytes
  };
  for (const auto& c : cases) EXPECT_EQ(core::util::lower_utf8(c.in), c.out) << c.in;
}

TEST(Text, AlphanumericIsAnyScriptsLettersAndNumbers) {
  struct Alnum {
    char32_t cp;
    bool want;
  };
  const Alnum cases[] = {
      {U'a', true},  {U'Z', true},  {U'7', true},  {U'_', false},  {U'-', false}, {U' ', false},
      {U'é', true},  {U'ß', true},  {U'ж', true},  {U'Ω', true},   {U'中', true}, {U'ª', true},
      {U'\u0663', true},   // Arabic-Indic digit three (Nd)
      {U'\u216B', true},   // Roman numeral twelve (Nl)
      {U'²', true},  {U'½', true},                      // No
      {U'\u0345', true},   // combining ypogegrammeni: Alphabetic though a mark
      {U'\u0301', false},  // combining acute accent
      {U'€', false}, {U'\u00A0', false}, {U'\u3000', false}, {U'·', false},
      {U'\U0001F600', false}, {U'\U00010400', true},
      {0x110000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_alphanumeric(c.cp), c.want) << std::hex << static_cast<uint32_t>(c.cp);
}

TEST(Text, SplitLines) {
  struct Case {
    std::string_view in;
    Lines want;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},  // only a carriage return before the line feed goes
      {"last\r", {"last"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.in), c.want) << testing::PrintToString(std::string(c.in));
}

TEST(Text, SplitWords) {
  struct Case {
    std::string_view in;
    Lines want;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"root", {"root"}},
      {"  root  pts/0\t\t10.0.0.1 \n", {"root", "pts/0", "10.0.0.1"}},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c", {"a", "b", "c"}},  // U+00A0 and U+3000 separate too
      {"a\xE2\x80", {"a\xE2\x80"}},                 // a cut sequence is part of the word
  };
  for (const auto& c : cases) EXPECT_EQ(split_words(c.in), c.want) << testing::PrintToString(std::string(c.in));
}

TEST(Text, SplitFieldsKeepsEmptyFields) {
  struct Case {
    std::string_view in;
    Lines want;
  } cases[] = {
      {"", {""}},
      {"ii	bash	5.2", {"ii", "bash", "5.2"}},
      {"a		b	", {"a", "", "b", ""}},  // a summary holding tabs must not shift the columns
      {"	", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_fields(c.in), c.want) << testing::PrintToString(std::string(c.in));
  EXPECT_EQ(split_fields("x:y", ':'), (Lines{"x", "y"}));
}

TEST(Descriptors, ReadAllThroughAPipeInPieces) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string big(200'000, 'z');  // more than one read and more than the pipe holds
  std::thread writer([&] {
    EXPECT_EQ(write_all(fds[1], big), 0);
    ::close(fds[1]);
  });
  std::string got = "kept:";
  EXPECT_EQ(read_all(fds[0], got), 0);
  writer.join();
  EXPECT_EQ(got, "kept:" + big);
  std::string more;
  EXPECT_EQ(read_some(fds[0], more), 0) << "end of stream";
  ::close(fds[0]);
  EXPECT_EQ(read_some(fds[0], more), -1);
  EXPECT_EQ(read_all(fds[0], more), EBADF);
  EXPECT_EQ(write_all(fds[1], "x"), EBADF);
}

namespace {
enum class Fruit { Apple, Pear, Plum };
constexpr auto kFruits = enum_names<Fruit>("apple", "pear", "plum");
}  // namespace

TEST(EnumNames, BothWays) {
  static_assert(kFruits.name(Fruit::Pear) == "pear");
  static_assert(kFruits.from_name("plum") == Fruit::Plum);
  EXPECT_EQ(kFruits.from_name("Plum"), std::nullopt);
  EXPECT_EQ(kFruits.from_name(""), std::nullopt);
  EXPECT_EQ(kFruits.all().size(), 3u);
}

TEST(GVariantValue, PrintedSettingsReadAsPlainValues) {
  const struct {
    const char* printed;
    const char* want;  // JSON
  } cases[] = {
      {"'none'\n", R"("none")"},
      {"''", R"("")"},
      {"'it\\'s'", R"("it's")"},
      {"\"say \\\"hi\\\"\"", R"("say \"hi\"")"},
      {"'caf\\u00e9'", R"("café")"},
      {"uint32 30", "30"},
      {"int32 -1", "-1"},
      {"8080", "8080"},
      {"1.25", "1.25"},
      {"true", "true"},
      {"false", "false"},
      {"['localhost', '127.0.0.0/8', '::1']", R"(["localhost","127.0.0.0/8","::1"])"},
      {"@as []", "[]"},
      {"[]", "[]"},
      {"(uint32 1, 'x')", R"([1,"x"])"},
      {"[('xkb', 'us'), ('xkb', 'de')]", R"([["xkb","us"],["xkb","de"]])"},
      // Not GVariant text, or text this reader does not take apart: kept as printed.
      {"  d_fmt=\"%m/%d/%y\"  ", R"("d_fmt=\"%m/%d/%y\"")"},
      {"{'a': <1>}", R"("{'a': <1>}")"},
      {"'unterminated", R"("'unterminated")"},
      {"trueish", R"("trueish")"},
      {"['a', 'b'", R"("['a', 'b'")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::util::gvariant_value(c.printed), nlohmann::json::parse(c.want)) << c.printed;
}
