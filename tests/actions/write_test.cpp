// The two writers, the kind name and the redacted copy.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "actions/action.hpp"
#include "core/json.hpp"

using actions::Action;

namespace {

// Only the scale varies between calls, so any difference in the written text comes from how that
// one number is formatted.
Action display(double scale) {
  return actions::DisplayApply{.connector = "HDMI-1", .mode_id = "m1", .scale = scale, .transform = 0};
}

// std::get throws if the action holds another kind, so a wrong kind read back ends the test
// instead of giving a false number.
double scale_of(const Action& a) { return std::get<actions::DisplayApply>(a).scale; }

}  // namespace

TEST(ActionWrite, ValueSortsKeysTextKeepsDeclaredOrder) {
  // The channel is left unset and must appear as null in both forms, not be dropped.
  const Action a = actions::SnapInstall{.name = "code", .classic = true};
  EXPECT_EQ(a.serialize(), R"({"kind":"snap_install","name":"code","channel":null,"classic":true})");
  EXPECT_EQ(core::json_io::dump_compact(a.to_value()),
            R"({"channel":null,"classic":true,"kind":"snap_install","name":"code"})");

  const Action rescan = actions::WifiRescan{};
  EXPECT_EQ(rescan.serialize(), R"({"kind":"wifi_rescan"})");
  EXPECT_EQ(core::json_io::dump_compact(rescan.to_value()), R"({"kind":"wifi_rescan"})");

  // A list without items is written as [], so the key is present even for a default action.
  const Action empty = actions::AptInstall{};
  EXPECT_EQ(empty.serialize(), R"({"kind":"apt_install","packages":[]})");
}

TEST(ActionWrite, StringEscapes) {
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows;
  // joined, "\x01d" would be the single character 0x1d.
  const std::string tricky = "q\"b\\n\nt\tc\x01" "d\x1f/\x7f\xc3\xa9\b\f\r";
  const Action a = actions::Mkdir{.path = tricky};
  const std::string text = a.serialize();
  EXPECT_EQ(text, "{\"kind\":\"mkdir\",\"path\":\"q\\\"b\\\\n\\nt\\tc\\u0001d\\u001f/\x7f\xc3\xa9"
                  "\\b\\f\\r\"}");
  // No raw line break may remain, so a serialized action always fits on one line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto back = Action::from_text(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(std::get<actions::Mkdir>(*back).path, tricky);
}

TEST(ActionWrite, NumbersAtTheirLimits) {
  // The smallest int is spelled as a subtraction because 2147483648 does not fit an int and the
  // minus sign is applied only afterwards.
  const Action renice = actions::ProcessRenice{.pid = 1, .nice = -2147483647 - 1};
  EXPECT_EQ(renice.serialize(), R"({"kind":"process_renice","pid":1,"nice":-2147483648})");
  const Action grow = actions::PartitionGrow{
      .disk = "/dev/sda", .number = 4294967295u, .end_mib = std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(grow.serialize(),
            R"({"kind":"partition_grow","disk":"/dev/sda","number":4294967295,"end_mib":18446744073709551615})");
  // The value form must hold this as an unsigned 64-bit number: as a signed one it would print -1,
  // and a double would round it up to 18446744073709551616.
  EXPECT_EQ(core::json_io::dump_compact(grow.to_value()),
            R"({"disk":"/dev/sda","end_mib":18446744073709551615,"kind":"partition_grow","number":4294967295})");

  // Whole numbers keep ".0" so they still read as floating point, and a third takes just the 16
  // digits needed to get the same double back.
  struct F {
    double scale;
    const char* text;
  } floats[] = {{1.25, "1.25"}, {2.0, "2.0"}, {0.1, "0.1"}, {-0.0, "-0.0"},
                {1.0 / 3.0, "0.3333333333333333"}, {100.0, "100.0"}};
  for (const auto& f : floats) {
    auto a = display(f.scale);
    EXPECT_EQ(a.serialize(), std::string(R"({"kind":"display_apply","connector":"HDMI-1","mode_id":"m1","scale":)") +
                                  f.text + R"(,"transform":0})");
    auto back = Action::from_text(a.serialize());
    ASSERT_TRUE(back.ok());
    // Since -0.0 == 0.0, this comparison cannot notice a lost sign; the text comparison above is
    // what checks it.
    EXPECT_EQ(scale_of(*back), f.scale);
  }
  // Plain notation for ordinary magnitudes, exponent notation beyond, and the
  // same text as the printed JSON value.
  struct G {
    // The rows sit on both sides of each switch: 0.0001 is plain and 0.00001 is "1e-05", while
    // 123456789012345.0 is plain and 1e15 is "1e+15". An exponent has at least two digits.
    double scale;
    const char* text;
  } layouts[] = {{100000.0, "100000.0"},
                 {0.0001, "0.0001"},
                 {0.00001, "1e-05"},
                 {1.5e-7, "1.5e-07"},
                 {123456789012345.0, "123456789012345.0"},
                 {1234567.125, "1234567.125"},
                 {1e15, "1e+15"},
                 {1.5e300, "1.5e+300"},
                 {5e-324, "5e-324"},
                 {-250000.0, "-250000.0"}};
  for (const auto& g : layouts) {
    SCOPED_TRACE(g.text);
    auto a = display(g.scale);
    const auto text = a.serialize();
    // The 8 is the length of "scale": with its quotes and colon, so `at` is the number's first
    // character. The cut at the next comma works because "transform" follows.
    const auto at = text.find("\"scale\":") + 8;
    EXPECT_EQ(text.substr(at, text.find(',', at) - at), g.text);
    EXPECT_EQ(core::json_io::dump_compact(a.to_value().at("scale")), g.text);
  }
  // Extreme magnitudes still read back to the same double.
  for (double d : {1e300, 5e-324, 1.7976931348623157e308, 123456789012345680000.0}) {
    // Covers the largest double, the smallest positive one and a whole number too big for 64 bits;
    // equality is exact, with no tolerance.
    auto back = Action::from_text(display(d).serialize());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(scale_of(*back), d);
  }
}

TEST(ActionWrite, NonFiniteScaleIsNullAndDoesNotReadBack) {
  // JSON has no notation for NaN or the infinities, so null is written in their place. Such an
  // action can be serialized but not loaded again, because the reader insists on a number.
  for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    auto a = display(d);
    const auto text = a.serialize();
    EXPECT_EQ(text, R"({"kind":"display_apply","connector":"HDMI-1","mode_id":"m1","scale":null,"transform":0})");
    // The value must hold a real null; a JSON float holding NaN would merely print as null.
    EXPECT_TRUE(a.to_value().at("scale").is_null());
    auto back = Action::from_text(text);
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().message, "invalid type: null, expected f64");
  }
}

TEST(ActionWrite, KindName) {
  EXPECT_EQ(Action(actions::AptClean{}).kind(), "apt_clean");
  EXPECT_EQ(Action(actions::PrivilegedRead{.what = "dmesg"}).kind(), "privileged_read");
}

TEST(ActionWrite, RedactedMasksSecretKeys) {
  const Action wifi = actions::WifiConnect{.ssid = "home", .password = "hunter2"};
  // The key stays and only its value is replaced, so a reader can still see which fields the
  // action has.
  EXPECT_EQ(core::json_io::dump_compact(wifi.redacted()),
            R"({"kind":"wifi_connect","password":"[REDACTED]","ssid":"home"})");
  // The action itself keeps its secret; redacting twice gives the same.
  EXPECT_EQ(std::get<actions::WifiConnect>(wifi).password, "hunter2");
  EXPECT_EQ(wifi.redacted(), wifi.redacted());

  const Action open_net = actions::WifiConnect{.ssid = "cafe"};
  // An unset password is masked as well, so the copy does not reveal whether one was given.
  EXPECT_EQ(open_net.redacted().at("password"), "[REDACTED]");

  const Action user = actions::UserCreate{.name = "ann", .full_name = "Ann", .admin = true, .password = "pw"};
  EXPECT_EQ(core::json_io::dump_compact(user.redacted()),
            R"({"admin":true,"full_name":"Ann","kind":"user_create","name":"ann","password":"[REDACTED]"})");

  const Action mount = actions::Mount{.device = "/dev/sdb1"};
  // With no secret key present, the redacted copy equals the plain value.
  EXPECT_EQ(mount.redacted(), mount.to_value());
}
