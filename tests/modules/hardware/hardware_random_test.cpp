// Mutated text and values fed to the hardware parsers and rules: never an
// exception, always a reply that can be written as JSON.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/hardware/audio_net.hpp"
#include "modules/hardware/events.hpp"
#include "modules/hardware/input.hpp"
#include "modules/hardware/selfcheck.hpp"
#include "modules/hardware/sensors.hpp"
#include "support/fixtures.hpp"

using core::json;

namespace {

// Applies one to eight random edits: insert a piece, erase up to 40 bytes, overwrite one byte, or
// splice. Edits work on bytes, so they can cut a multi-byte character in half.
std::string hwr_mutate(std::string text, std::mt19937& rng) {
  // The pieces are separators and line starts that the parsers look for, mixed with bytes that are
  // not valid UTF-8. The NUL needs the count constructor, because a plain literal would end at it
  // and give an empty string.
  static const std::vector<std::string> pieces = {"\n\n", "\n", "\r", "\"", ":\t", "H: Handlers=kbd ", "B: KEY=",
                                                  "B: EV=12001", "mouse", "js", "N: Name=", "\xff\xfe", "\xc3",
                                                  std::string(1, '\0'), " 0 [", "9", "-", "1e999", "\xe2\x80\xa8"};
  const size_t edits = 1 + rng() % 8;
  for (size_t i = 0; i < edits; ++i) {
    // The position may equal the size. That is a valid place to insert, but there is nothing there
    // to erase or overwrite, hence the guards in cases 1 and 2.
    size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 4) {
      case 0:
        text.insert(at, pieces[rng() % pieces.size()]);
        break;
      case 1:
        if (at < text.size()) text.erase(at, 1 + rng() % 40);
        break;
      case 2:
        if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
        break;
      default:
        // Keeps the head, up to 199 bytes after it, then the head again, which drops the tail and
        // repeats records. With "abcdef", position 2 and length 3 the result is "abcdeab".
        text = text.substr(0, at) + text.substr(at).substr(0, rng() % 200) + text.substr(0, at);
    }
  }
  return text;
}

// Builds a random JSON value. From depth 3 on the choice is limited to the first six cases, which
// are scalars, so the recursion ends.
json hwr_value(std::mt19937& rng, int depth = 0) {
  switch (rng() % (depth > 2 ? 6 : 8)) {
    case 0: return nullptr;
    // A 32-bit draw less 2^31 covers -2147483648 to 2147483647, so negative numbers turn up as
    // often as positive ones.
    case 1: return static_cast<int64_t>(rng()) - (1LL << 31);
    case 2: return (rng() % 2000) / 10.0 - 50;
    // Starts with a byte that is not valid UTF-8. A plain dump() throws on such a string, which is
    // why the rules test writes its result with the replacing handler.
    case 3: return std::string("\xff") + std::to_string(rng() % 100);
    case 4: return "Acme";
    case 5: return rng() % 2 == 0;
    case 6: {
      json a = json::array();
      for (size_t i = rng() % 4; i > 0; --i) a.push_back(hwr_value(rng, depth + 1));
      return a;
    }
    default: {
      // These are field names the rules may look up, so values of the wrong type land where a
      // proper one is expected. A key drawn twice is overwritten, leaving fewer members than
      // draws.
      static const char* keys[] = {"label", "celsius", "crit", "bus_path", "vendor_id", "product_id", "manufacturer",
                                   "product", "kind", "class", "device", "driver", "batteries", "health_pct"};
      json o = json::object();
      for (size_t i = rng() % 6; i > 0; --i) o[keys[rng() % std::size(keys)]] = hwr_value(rng, depth + 1);
      return o;
    }
  }
}

}  // namespace

TEST(HardwareRandom, ParsersSurviveMutatedText) {
  const std::string input = zorq_test::read_file(zorq_test::fixture("hardware/input-devices.txt"));
  const std::string cards = zorq_test::read_file(zorq_test::fixture("hardware/asound-cards.txt"));
  // The fixed seed makes the sequence repeat, so the round number printed on failure is enough to
  // find the same input again.
  std::mt19937 rng(25);
  for (int round = 0; round < 2000; ++round) {
    std::string a = hwr_mutate(input, rng);
    json devices = hardware::parse_input_devices(a);
    // dump() is called with its strict default, so this also demands that the parser has already
    // replaced invalid bytes taken from the text.
    ASSERT_NO_THROW((void)devices.dump()) << round;
    for (const auto& d : devices) {
      const std::string kind = d["kind"];
      EXPECT_TRUE(kind == "Keyboard" || kind == "Touchpad" || kind == "Mouse / pointer" || kind == "Joystick" ||
                  kind == "Other input")
          << kind;
    }
    json parsed = hardware::parse_alsa_cards(hwr_mutate(cards, rng));
    ASSERT_NO_THROW((void)parsed.dump()) << round;
    std::string speed = hwr_mutate("1000", rng);
    json mbps = hardware::speed_mbps(speed);
    // Unusable text must give null. Zero and negative speeds count as unusable, so any number
    // returned is at least 1.
    EXPECT_TRUE(mbps.is_null() || mbps.get<int64_t>() >= 1) << speed;
  }
}

TEST(HardwareRandom, RulesSurviveOddValues) {
  std::mt19937 rng(2025);
  for (int round = 0; round < 3000; ++round) {
    json v = hwr_value(rng);
    (void)hardware::is_near_critical(v);
    // Labels and alert texts may carry invalid bytes from a value; the
    // writer replaces them rather than failing.
    std::string label = hardware::usb_device_label(v) + hardware::usb_device_id(v);
    (void)label;
    // Three sources get odd values and the remaining members keep their defaults.
    hardware::SelfCheckSources s;
    s.temperatures = hwr_value(rng);
    s.pci_records = hwr_value(rng);
    s.battery = hwr_value(rng);
    // Declared outside the assertion because the macro runs its statement in a scope of its own,
    // and the size checks below need the result.
    json checks;
    ASSERT_NO_THROW(checks = hardware::self_checks(s)) << round;
    // Odd input may not make checks vanish: the list holds seven or eight entries whatever the
    // values were.
    EXPECT_GE(checks.size(), 7u);
    EXPECT_LE(checks.size(), 8u);
    ASSERT_NO_THROW((void)checks.dump(-1, ' ', false, json::error_handler_t::replace));
  }
}
