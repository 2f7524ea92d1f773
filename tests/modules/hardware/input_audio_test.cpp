// Input blocks and ALSA card lines: pure parsers over fixture text.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/hardware/audio_net.hpp"
#include "modules/hardware/input.hpp"
#include "support/fixtures.hpp"

using core::json;
namespace fs = std::filesystem;

TEST(InputDevices, KindTableOnTheFixture) {
  json devices = hardware::parse_input_devices(zorq_test::read_file(zorq_test::fixture("hardware/input-devices.txt")));
  // Rows stand in the order of the blocks in the fixture, since the loop below compares by index.
  struct Row {
    const char* name;
    const char* kind;
  };
  // The power button has kbd with a 23-byte key line; the video bus one of
  // exactly 40 bytes; the sleep button's first key line has 41.
  const std::vector<Row> expected = {{"AT Translated Set 2 keyboard", "Keyboard"},
                                     {"Power Button", "Other input"},
                                     {"Video Bus", "Other input"},
                                     {"Sleep Button", "Keyboard"},
                                     {"SynPS/2 Synaptics TouchPad", "Touchpad"},
                                     {"USB Optical Mouse", "Mouse / pointer"},
                                     {"Xbox 360 Wireless Receiver", "Joystick"},
                                     {"HDA Intel PCH Headphone", "Other input"}};
  // Must stop the test on a mismatch, because the loop indexes devices by the length of the
  // expected table. The dump shows which block was gained or lost.
  ASSERT_EQ(devices.size(), expected.size()) << devices.dump(1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(devices[i]["name"], expected[i].name);
    EXPECT_EQ(devices[i]["kind"], expected[i].kind) << expected[i].name;
  }
  // Comparing the whole object also fixes the set of keys: a sixth member would fail here even if
  // the five were right.
  EXPECT_EQ(devices[0], json::parse(R"({"bus":"0011 Vendor=0001 Product=0001 Version=ab41",
      "handlers":"sysrq kbd event3 leds","kind":"Keyboard","name":"AT Translated Set 2 keyboard",
      "phys":"isa0060/serio0/input0"})"));
  // No I and H lines: bus null, handlers empty; the CRLF block reads alike.
  EXPECT_EQ(devices[7], json::parse(R"({"bus":null,"handlers":"","kind":"Other input",
      "name":"HDA Intel PCH Headphone","phys":"ALSA"})"));
}

TEST(InputDevices, FieldsAndRules) {
  // The first matching line wins, and both the doubled quotes and the blanks after them are
  // stripped from its value.
  EXPECT_EQ(hardware::input_field("N: Name=\"\"Quoted\"\"  \nN: Name=second", "N: Name="), "Quoted");
  // The prefix is matched with regard to case. A missing field is nullopt, while a field present
  // with nothing after the prefix is an empty string, and callers can tell the two apart.
  EXPECT_EQ(hardware::input_field("n: Name=x", "N: Name="), std::nullopt);
  EXPECT_EQ(hardware::input_field("N: Name=", "N: Name="), "");
  struct Case {
    std::string block, kind;
  };
  // The prefix is 7 bytes, so with 33 digits the line is exactly 40 bytes long. That is still too
  // short: the keyboard rule needs more than 40, which the case with 34 digits reaches at 41.
  const std::string key40 = "B: KEY=" + std::string(33, 'f');
  // The cases pin the order and the limits of the rules. A mouse handler wins over a js one, the
  // touchpad name is matched in any letter case, and a kbd handler alone is not enough without the
  // EV value or a long key line. Neither of those two counts when the kbd handler is absent. An
  // empty block still gets a kind.
  const std::vector<Case> cases = {
      {"H: Handlers=kbd\nB: EV=120013", "Keyboard"},
      {"H: Handlers=kbd\nB: KEY=" + std::string(34, 'f'), "Keyboard"},
      {"H: Handlers=kbd\n" + key40, "Other input"},
      {"H: Handlers=kbd\n" + key40 + "\r", "Other input"},  // the "\r" is not a byte of the line
      {"H: Handlers=mouse0\nN: Name=\"ELAN TOUCHPAD\"", "Touchpad"},
      {"H: Handlers=mouse0 js0\nN: Name=\"Pad\"", "Mouse / pointer"},
      {"H: Handlers=js0 kbd\nB: EV=3", "Joystick"},
      {"B: EV=120013\nB: KEY=" + std::string(60, 'f'), "Other input"},  // no kbd handler
      {"", "Other input"},
  };
  for (const auto& c : cases) EXPECT_EQ(hardware::input_kind(c.block), c.kind) << c.block;
}

TEST(InputDevices, MissingFileOrNoBlocksGiveAnEmptyList) {
  // The folder starts empty, so the first read finds no file. The second finds a file made of
  // blank lines, one of them holding a space, and must not turn that into a device without fields.
  zorq_test::TempDir dir;
  EXPECT_EQ(hardware::read_input_devices(core::Host{.root = dir.path}), json::array());
  zorq_test::write_file(dir.path / "proc/bus/input/devices", "\n\n \n\n");
  EXPECT_EQ(hardware::read_input_devices(core::Host{.root = dir.path}), json::array());
}

TEST(AlsaCards, CardLinesOnlyAndThePlaceholder) {
  // The two-digit card number shows that the whole number is accepted, not just one digit. The
  // padding inside the brackets is kept as it stands.
  json cards = hardware::parse_alsa_cards(zorq_test::read_file(zorq_test::fixture("hardware/asound-cards.txt")));
  EXPECT_EQ(cards, json::parse(R"([{"card":"0 [PCH            ]: HDA-Intel - HDA Intel PCH"},
      {"card":"1 [NVidia         ]: HDA-Intel - HDA NVidia"},
      {"card":"10 [Device         ]: USB-Audio - USB Audio Device"}])"));
  // The text for a machine without sound cards gives an empty list rather than an entry holding
  // that message.
  EXPECT_EQ(hardware::parse_alsa_cards(zorq_test::read_file(zorq_test::fixture("hardware/asound-cards-none.txt"))),
            json::array());
  // Blanks before the number are allowed, but a line of blanks alone is no card.
  EXPECT_FALSE(hardware::is_card_line("   "));
  EXPECT_TRUE(hardware::is_card_line("\t7 [x]"));
}

TEST(AlsaCards, AudioDataKeepsOnlyAudioControllers) {
  zorq_test::TempDir dir;
  zorq_test::write_file(dir.path / "proc/asound/cards", "--- no soundcards ---\n");
  // One record qualifies. The others have a class with "audio" in lower case, no class at all, a
  // class that is a list instead of text, and a class of another kind. The list form checks that a
  // value of the wrong type is passed over without an exception.
  json records = json::parse(R"([
      {"class":"Audio device [0403]","device":"Cannon Lake PCH cAVS [a348]","driver":"snd_hda_intel"},
      {"class":"Multimedia audio controller [0401]","device":"CA0106 [0007]"},
      {"device":"no class"},
      {"class":["Audio"]},
      {"class":"VGA compatible controller [0300]"}])");
  // The record that is kept travels unchanged, with no fields added or dropped.
  EXPECT_EQ(hardware::audio_data(core::Host{.root = dir.path}, records),
            (json{{"alsa_cards", json::array()}, {"controllers", json::array({records[0]})}}));
  // A root folder that does not exist gives the same shape with two empty lists, so a reader of
  // the reply need not test for missing keys.
  EXPECT_EQ(hardware::audio_data(core::Host{.root = dir.path / "nowhere"}, json::array()),
            (json{{"alsa_cards", json::array()}, {"controllers", json::array()}}));
}
