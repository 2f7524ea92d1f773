// The software manifest record carried by "install_from_manifest".
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/store/manifest.hpp"

using core::store::Manifest;
using core::store::SnapEntry;

namespace {

// Returns the error message, or "<read>" if the text was accepted, so a wrongly accepted input
// shows up as a plain mismatch. The text must be valid JSON, since parse() throws on a syntax
// error before the reader is reached.
std::string manifest_failure(const char* text) {
  auto r = core::store::read_manifest(core::json::parse(text));
  return r.ok() ? "<read>" : r.error().message;
}

// Reads a snap entry by itself, so its messages can be checked without a manifest around it.
std::string snap_failure(const char* text) {
  auto r = core::store::read_snap_entry(core::json::parse(text));
  return r.ok() ? "<read>" : r.error().message;
}

// Every field is filled, so one lost in writing or reading breaks the comparison with the
// original.
Manifest sample_manifest() {
  Manifest m;
  m.created = "2025-03-01T10:00:00+01:00";
  m.hostname = "box";
  m.release = "24.04";
  m.apt = {"git", "vim"};
  // The two entries cover a channel that is set and one that is absent, and both values of the
  // flag.
  m.snap = {SnapEntry{"firefox", "latest/stable", false}, SnapEntry{"code", std::nullopt, true}};
  m.flatpak = {"org.gimp.GIMP"};
  m.ppas = {"ppa:x/y"};
  return m;
}

}  // namespace

TEST(Manifest, WritersAndReadBack) {
  const Manifest m = sample_manifest();
  // serialize() keeps a fixed field order starting with "created", while the text of to_value()
  // below has its keys sorted. Both write an absent channel as null.
  const std::string text = m.serialize();
  EXPECT_EQ(text,
            R"({"created":"2025-03-01T10:00:00+01:00","hostname":"box","release":"24.04",)"
            R"("apt":["git","vim"],"snap":[{"name":"firefox","channel":"latest/stable","classic":false},)"
            R"({"name":"code","channel":null,"classic":true}],"flatpak":["org.gimp.GIMP"],"ppas":["ppa:x/y"]})");
  EXPECT_EQ(core::json_io::dump_compact(m.to_value()),
            R"({"apt":["git","vim"],"created":"2025-03-01T10:00:00+01:00","flatpak":["org.gimp.GIMP"],)"
            R"("hostname":"box","ppas":["ppa:x/y"],"release":"24.04","snap":[{"channel":"latest/stable",)"
            R"("classic":false,"name":"firefox"},{"channel":null,"classic":true,"name":"code"}]})");
  // Both forms must read back to an equal manifest, so the order of the keys does not matter to
  // the reader.
  auto from_text = core::store::read_manifest(core::json::parse(text));
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(*from_text, m);
  auto from_value = core::store::read_manifest(m.to_value());
  ASSERT_TRUE(from_value.ok());
  EXPECT_EQ(*from_value, m);
}

TEST(Manifest, ReadingFormsAndDefaults) {
  // No manifest field is required: an empty object and an empty array both give the defaults.
  EXPECT_EQ(*core::store::read_manifest(core::json::object()), Manifest{});
  EXPECT_EQ(*core::store::read_manifest(core::json::array()), Manifest{});
  // Keys are compared exactly; others are skipped with their values.
  auto only_apt = core::store::read_manifest(
      core::json::parse(R"({"apt":["vim"],"other":[1,{}],"Apt":null,"apt ":1,"snaps":2})"));
  // "Apt", "apt " and "snaps" hold values that would be type errors under the real names, so
  // success shows that they were not taken for those fields.
  ASSERT_TRUE(only_apt.ok());
  EXPECT_EQ(only_apt->apt, std::vector<std::string>{"vim"});
  EXPECT_TRUE(only_apt->created.empty() && only_apt->snap.empty() && only_apt->ppas.empty());

  // In array form the fields go by position: created, hostname, release, apt, snap. The list may
  // stop early, and the rest keep their defaults. The inner ["s"] is itself an entry in array form
  // with only its name.
  auto arr = core::store::read_manifest(core::json::parse(R"(["c","h","r",["a"],[["s"]]])"));
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->release, "r");
  ASSERT_EQ(arr->snap.size(), 1u);
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // arguments at the commas inside the braces.
  EXPECT_EQ(arr->snap[0], (SnapEntry{"s", std::nullopt, false}));

  // A null channel counts as absent, unknown keys are ignored, and the flag defaults to false.
  auto snap = core::store::read_snap_entry(core::json::parse(R"({"name":"x","channel":null,"junk":1})"));
  ASSERT_TRUE(snap.ok());
  EXPECT_EQ(*snap, (SnapEntry{"x", std::nullopt, false}));
  auto snap_arr = core::store::read_snap_entry(core::json::parse(R"(["x","edge",true])"));
  ASSERT_TRUE(snap_arr.ok());
  EXPECT_EQ(*snap_arr, (SnapEntry{"x", "edge", true}));
}

TEST(Manifest, ReadingFailures) {
  struct Case {
    const char* in;
    const char* message;
  } manifest_cases[] = {
      {"null", "invalid type: null, expected struct Manifest"},
      {R"("x")", R"(invalid type: string "x", expected struct Manifest)"},
      {R"({"apt":null})", "invalid type: null, expected a sequence"},
      {R"({"apt":"vim"})", R"(invalid type: string "vim", expected a sequence)"},
      {R"({"apt":["vim",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"created":1})", "invalid type: integer `1`, expected a string"},
      {R"({"snap":{}})", "invalid type: map, expected a sequence"},
      {R"({"snap":[1]})", "invalid type: integer `1`, expected struct SnapEntry"},
      {R"({"snap":[{"channel":"stable"}]})", "missing field `name`"},
      {R"(["a","b","c",[],[],[],[],"extra"])", "invalid length 8, expected 7 elements in sequence"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
  };
  // The message names the offending value but not where it was found: the 2 in {"apt":["vim",2]}
  // is reported without mentioning "apt". An array with too many elements is refused, with its
  // real length in the message, while a short one is accepted.
  for (const auto& c : manifest_cases) EXPECT_EQ(manifest_failure(c.in), c.message) << c.in;

  // Unlike a manifest, an entry has a required field, so an empty array fails. Null is accepted
  // for the channel but not for the flag: in ["a",null,false,1] the null passes and only the
  // fourth element is refused.
  Case snap_cases[] = {
      {"[]", "invalid length 0, expected struct SnapEntry with 3 elements"},
      {R"(["a",null,false,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","channel":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"name":"a","classic":null})", "invalid type: null, expected a boolean"},
      {R"({"classic":true})", "missing field `name`"},
      // Entries are read in order before the missing name is noticed.
      {R"({"channel":3})", "invalid type: integer `3`, expected a string"},
      {"true", "invalid type: boolean `true`, expected struct SnapEntry"},
  };
  for (const auto& c : snap_cases) EXPECT_EQ(snap_failure(c.in), c.message) << c.in;
}
