/*
 * Parses the kernel's list of input devices, where blank lines separate the blocks and each line
 * starts with a letter and a field name. Each block becomes one object, with a kind worked out
 * from its handlers, event mask, key mask and name. If the list can't be read, the text is empty
 * and so is the resulting array.
 */
#include "modules/hardware/input.hpp"

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace hardware {
using core::json;

namespace {

json text_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The first line beginning with the prefix, whole (a trailing "\r" dropped).
std::optional<std::string_view> first_line(std::string_view block, std::string_view prefix) {
  for (std::string_view line : core::util::split_lines(block))
    if (line.starts_with(prefix)) return line;
  return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Blanks are trimmed before the quotes are stripped, so blanks inside the quotes are kept: N:
// Name="AT Keyboard" gives AT Keyboard.
std::optional<std::string> input_field(std::string_view block, std::string_view prefix) {
  auto line = first_line(block, prefix);
  if (!line) return std::nullopt;
  std::string_view v = core::util::trim_view(line->substr(prefix.size()));
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return core::util::repair_utf8(v);
}

// The order of the tests matters: a device with both kbd and mouse handlers is a keyboard if its
// masks say so, and otherwise goes on to the mouse test.
std::string input_kind(std::string_view block) {
  const std::string handlers = input_field(block, "H: Handlers=").value_or("");
  const std::string ev = input_field(block, "B: EV=").value_or("");
  if (contains(handlers, "kbd")) {
    // A substring test, so "120013" matches as well as "12001".
    if (contains(ev, "12001")) return "Keyboard";
    // A power button also has a kbd handler, but only a short key mask.
    auto key = first_line(block, "B: KEY=");
    // The size is that of the whole line. "B: KEY=" takes 7 characters, so the mask needs at least
    // 34 to exceed 40.
    if (key && key->size() > 40) return "Keyboard";
  }
  if (contains(handlers, "mouse")) {
    std::string name = core::util::lower_utf8(input_field(block, "N: Name=").value_or(""));
    // Touchpads are told apart by name alone, compared in lower case, so "TouchPad" matches too.
    return contains(name, "touchpad") ? "Touchpad" : "Mouse / pointer";
  }
  if (contains(handlers, "js")) return "Joystick";
  return "Other input";
}

// Missing handlers come out as an empty string, whereas a missing bus, name or phys is null.
json parse_input_device(std::string_view block) {
  return json{{"bus", text_or_null(input_field(block, "I: Bus="))},
              {"handlers", input_field(block, "H: Handlers=").value_or("")},
              {"kind", input_kind(block)},
              {"name", text_or_null(input_field(block, "N: Name="))},
              {"phys", text_or_null(input_field(block, "P: Phys="))}};
}

json parse_input_devices(std::string_view text) {
  json out = json::array();
  for (;;) {
    size_t gap = text.find("\n\n");
    std::string_view block = text.substr(0, gap);
    // Text ending in a blank line leaves an empty last block; skipping it avoids a device with no
    // fields.
    if (!core::util::trim_view(block).empty()) out.push_back(parse_input_device(block));
    if (gap == std::string_view::npos) break;
    text.remove_prefix(gap + 2);
  }
  return out;
}

json read_input_devices(const core::Host& host) {
  return parse_input_devices(core::util::read_file(host.path("/proc/bus/input/devices")).value_or(""));
}

core::Envelope input_devices(const core::Host& host) { return core::envelope::ok(read_input_devices(host)); }

}  // namespace hardware
