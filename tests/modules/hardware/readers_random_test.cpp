// Mutated tool output and odd JSON values fed to the PCI, processor, memory
// and graphics parsers and the record helpers: never an exception, always a
// result of the documented shape that can be written as JSON.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/hardware/cpu.hpp"
#include "modules/hardware/dmidecode.hpp"
#include "modules/hardware/gpu.hpp"
#include "modules/hardware/memory.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/hardware/records.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;

// Makes one to eight random byte edits, so a result may hold broken characters, joined lines or
// repeated blocks.
std::string hwa_mutate(std::string text, std::mt19937& rng) {
  // The pieces aim at the parsers' own separators and labels. The run of twenty nines does not fit
  // in 64 bits, which tests number parsing for overflow, and the signed and unfinished property
  // names test how a module number is read.
  static const std::vector<std::string> pieces = {
      "\n\n",  "\n", "\r\n", ":\t", ": ", "=", "_", "Module:\t", "Memory Device", "MEMORY_DEVICE_", "MEMORY_DEVICE_+1",
      "99999999999999999999", "flags\t: ", "microcode : ", "\xff\xfe", "\xc3", std::string(1, '\0'), "\xe2\x80\xa8",
      "\"", "{", "]", "null", "::", "Serial Number", "Ä"};
  const size_t edits = 1 + rng() % 8;
  for (size_t i = 0; i < edits; ++i) {
    // May equal the size, which is fine for an insert. Erasing and overwriting check for it, since
    // no byte stands there.
    size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 4) {
      case 0: text.insert(at, pieces[rng() % pieces.size()]); break;
      case 1:
        if (at < text.size()) text.erase(at, 1 + rng() % 40);
        break;
      case 2:
        if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
        break;
      // Splices the head, at most 199 bytes of what follows, and the head once more. This yields
      // duplicate fields and records cut off in the middle.
      default: text = text.substr(0, at) + text.substr(at).substr(0, rng() % 200) + text.substr(0, at);
    }
  }
  return text;
}

// From depth 3 on just the five scalar cases remain, which bounds the nesting. The strings made
// here are valid UTF-8, so results built from them can be written with a plain dump().
json hwa_value(std::mt19937& rng, int depth = 0) {
  switch (rng() % (depth > 2 ? 5 : 7)) {
    case 0: return nullptr;
    case 1: return static_cast<int64_t>(rng()) - (1LL << 31);
    // Ends in a colon, the way a field label in lscpu's JSON does.
    case 2: return std::to_string(rng() % 100) + ":";
    case 3: return rng() % 2 == 0;
    case 4: return "VGA 3D Audio";
    case 5: {
      json a = json::array();
      for (size_t i = rng() % 4; i > 0; --i) a.push_back(hwa_value(rng, depth + 1));
      return a;
    }
    default: {
      // Names the helpers under test look up, so members with the right name and the wrong type
      // are common.
      static const char* keys[] = {"lscpu", "field", "data", "children", "class", "bus_path", "serial_number",
                                   "util_supported"};
      json o = json::object();
      for (size_t i = rng() % 4; i > 0; --i) o[keys[rng() % std::size(keys)]] = hwa_value(rng, depth + 1);
      return o;
    }
  }
}

// True for an object whose members are strings, apart from the one named by list_key, which must
// be a non-empty list of strings if it is present. With a null list_key no member may be a list.
// An empty object passes; anything that is not an object fails.
bool hwa_all_strings(const json& object, const char* list_key) {
  if (!object.is_object()) return false;
  for (const auto& [k, v] : object.items()) {
    if (list_key && k == list_key) {
      if (!v.is_array() || v.empty()) return false;
      for (const auto& e : v)
        if (!e.is_string()) return false;
    } else if (!v.is_string()) {
      return false;
    }
  }
  return true;
}

TEST(HardwareReadersRandom, MutatedTextNeverBreaksAParser) {
  const std::string lspci = zorq_test::read_file(zorq_test::fixture("hardware/lspci-vmm.txt"));
  const std::string udev = zorq_test::read_file(zorq_test::fixture("hardware/udevadm-memory.txt"));
  const std::string dmi = zorq_test::read_file(zorq_test::fixture("hardware/dmidecode-memory.txt"));
  const std::string lscpu = zorq_test::read_file(zorq_test::fixture("hardware/lscpu.json"));
  const std::string glx = zorq_test::read_file(zorq_test::fixture("hardware/glxinfo-B.txt"));
  // The two blanks after the flags label are tabs, and the text is short, so an edit is likely to
  // hit a label or a separator.
  const std::string cpuinfo = "processor\t: 0\nflags\t\t: fpu avx aes vmx\nmicrocode\t: 0x2c\n\n";
  std::mt19937 rng(25);
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    // Kept for the whole round: the same mutated records are the input of the graphics report
    // further down.
    json pci = hardware::parse_lspci(hwa_mutate(lspci, rng));
    ASSERT_TRUE(pci.is_array());
    // The modules list must be absent rather than empty when a record has none, which the helper
    // enforces.
    for (const auto& r : pci) EXPECT_TRUE(hwa_all_strings(r, "modules")) << r;
    EXPECT_NO_THROW((void)pci.dump());

    json mem = hardware::parse_udev_memory(hwa_mutate(udev, rng));
    // The array part has to be an object even when no property of it survived the mutation.
    EXPECT_TRUE(hwa_all_strings(mem["array"], nullptr));
    for (const auto& m : mem["modules"]) EXPECT_TRUE(hwa_all_strings(m, nullptr)) << m;
    auto reply = hardware::memory_report(hwa_mutate(udev, rng), nullptr);
    for (const auto& m : reply.value["data"]["modules"]) {
      if (m.contains("serial_number")) {
        // Holds for damaged text too: as long as the field exists, its value has been replaced,
        // whatever the original looked like.
        EXPECT_EQ(m["serial_number"], "(hidden)");
      }
    }
    EXPECT_NO_THROW((void)reply.value.dump());

    json modules = hardware::parse_dmidecode_memory(hwa_mutate(dmi, rng));
    for (const auto& m : modules) EXPECT_TRUE(hwa_all_strings(m, nullptr)) << m;
    EXPECT_NO_THROW((void)modules.dump());

    // With exceptions turned off, broken text gives a discarded value instead of a throw. The
    // field parser receives it as it is and must answer with an object.
    json parsed = json::parse(hwa_mutate(lscpu, rng), nullptr, false);
    json fields = hardware::parse_lscpu(parsed);
    EXPECT_TRUE(hwa_all_strings(fields, nullptr));
    EXPECT_TRUE(hwa_all_strings(hardware::parse_lscpu(hwa_value(rng)), nullptr));

    json cpu = hardware::cpuinfo_summary(hwa_mutate(cpuinfo, rng));
    // The features are picked from the flags that were counted, so there can be at most as many.
    // Repeated flags raise the count but not the list.
    EXPECT_LE(cpu["features"].size(), cpu["flag_count"].get<size_t>());
    EXPECT_NO_THROW((void)cpu.dump());

    // Null options stand for text that was not obtained, so here the Vulkan part has no input
    // while the OpenGL part gets mutated text.
    auto gpu = hardware::gpu_report(pci, hwa_value(rng), hwa_mutate(glx, rng), std::nullopt);
    // Lines in the reply must still satisfy the predicate that selected them.
    for (const auto& line : gpu.value["data"]["opengl"]) EXPECT_TRUE(hardware::is_glx_summary_line(line.get<std::string>()));
    EXPECT_NO_THROW((void)gpu.value.dump());
  }
}

TEST(HardwareReadersRandom, OddValuesThroughTheRecordHelpers) {
  std::mt19937 rng(203);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    json rows = json::array();
    for (size_t i = rng() % 12; i > 0; --i) rows.push_back(hwa_value(rng));
    // Sorted as a copy, so the original rows remain for the comparison below.
    json sorted = rows;
    hardware::sort_usb_rows(sorted);
    ASSERT_EQ(sorted.size(), rows.size());
    // Uses the sort's own comparison, so it must give a consistent order for rows that are not
    // objects or have fields of the wrong type. An inconsistent order would make sorting
    // undefined.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), hardware::usb_row_before));
    // Together with the equal size this shows that no distinct row was dropped or altered by the
    // sort.
    for (const auto& r : rows) EXPECT_NE(std::find(sorted.begin(), sorted.end(), r), sorted.end());

    json v = hwa_value(rng);
    (void)hardware::is_gpu_record(v);
    (void)hardware::is_audio_record(v);
    json hidden = hardware::hide_module_serial(v);
    // The key alone decides: the value is hidden even when it is a number, a list or null.
    // Anything else has to come back equal to what went in.
    if (v.is_object() && v.contains("serial_number")) {
      EXPECT_EQ(hidden["serial_number"], "(hidden)");
    } else {
      EXPECT_EQ(hidden, v);
    }
  }
}

}  // namespace
