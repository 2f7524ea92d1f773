/*
 * Builds the reply about audio devices out of PipeWire's JSON dump. audio() runs pw-dump and
 * passes the text to audio_data(), which finds the default sink and source first and then turns
 * each matching node into a row. A row needs those defaults to mark itself, and it starts one
 * wpctl process for its volume. Fields are read through path(), so a missing or oddly shaped one
 * ends up as null in the reply instead of throwing.
 */
#include "modules/peripherals/audio.hpp"

#include <chrono>
#include <cmath>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"

namespace peripherals {
using core::json;

namespace {

// path() returns by reference, so a miss needs a null that outlives the call.
const json& null_value() {
  static const json n = nullptr;
  return n;
}
// v[k1][k2]…, null where a step is missing or not an object.
const json& path(const json& v, std::initializer_list<const char*> keys) {
  // Each key is one whole step: "node.name" is a single member name with a dot in it, not two
  // levels. The result points into v or at the static null, so v must outlive it.
  const json* at = &v;
  for (const char* k : keys) {
    if (!at->is_object()) return null_value();
    auto it = at->find(k);
    if (it == at->end()) return null_value();
    at = &*it;
  }
  return *at;
}
bool text_is(const json& v, std::string_view text) {
  // The type test has to come first, because get_ref throws on a value that is not a string.
  return v.is_string() && v.get_ref<const std::string&>() == text;
}

}  // namespace

std::optional<std::string> default_node_name(const json& metadata, std::string_view key) {
  const json& entries = path(metadata, {"metadata"});
  if (!entries.is_array()) return std::nullopt;
  for (const json& e : entries) {
    if (!text_is(path(e, {"key"}), key)) continue;
    const json& name = path(e, {"value", "name"});
    if (name.is_string()) return name.get<std::string>();
    // The first entry with the key decides: when its name is no text, later duplicates are not
    // tried.
    return std::nullopt;
  }
  return std::nullopt;
}

// "Volume: 0.45 [MUTED]" gives 45 and true. Rounding removes the floating-point residue of the
// multiplication, and nothing is clamped, so 1.2 becomes 120.
std::pair<json, bool> parse_wpctl_volume(std::string_view output) {
  auto words = core::util::split_words(output);
  json volume = nullptr;
  if (words.size() >= 2)
    if (auto v = core::util::parse_finite(words[1])) volume = std::round(*v * 100.0);
  return {volume, output.find("MUTED") != std::string_view::npos};
}

std::optional<json> audio_device_row(const core::Host& host, const json& object,
                                     const std::optional<std::string>& default_sink,
                                     const std::optional<std::string>& default_source) {
  const json& props = path(object, {"info", "props"});
  const json& media = path(props, {"media.class"});
  // The class must match exactly, so application streams and other node classes give no row.
  const char* kind = text_is(media, "Audio/Sink") ? "output" : text_is(media, "Audio/Source") ? "input" : nullptr;
  if (!kind) return std::nullopt;
  const json& id = path(object, {"id"});
  // This rejects missing, negative and fractional ids before a process is started for them.
  if (!id.is_number_unsigned()) return std::nullopt;
  const json& node_name = path(props, {"node.name"});
  // A nameless node becomes "", which does not equal an unset default: comparing a string with an
  // empty optional is false.
  std::string name = node_name.is_string() ? node_name.get<std::string>() : std::string();
  // The calls run one after the other, each with its own limit. A failed one is parsed as empty
  // text, so the row stays, with a null volume and muted false.
  auto out = host.run("wpctl", {"get-volume", std::to_string(id.get<uint64_t>())}, std::chrono::seconds(30));
  auto [volume, muted] = parse_wpctl_volume(out && out->code == 0 ? std::string_view(out->out) : std::string_view());
  const json& description = path(props, {"node.description"});
  const json& nick = path(props, {"node.nick"});
  return json{{"api", path(props, {"device.api"})},
              {"bus", path(props, {"device.bus"})},
              {"default", name == default_sink || name == default_source},
              {"description", description.is_string() ? description : nick.is_string() ? nick : null_value()},
              {"form_factor", path(props, {"device.form-factor"})},
              {"id", id},
              {"kind", kind},
              {"muted", muted},
              {"name", name},
              {"state", path(object, {"info", "state"})},
              {"volume", volume}};
}

json audio_data(const core::Host& host, std::string_view pw_dump_output, bool pulse_compat) {
  auto parsed = core::json_io::parse(pw_dump_output);
  json dump = parsed ? std::move(*parsed) : json::array();
  // Text that is not JSON, or is JSON but no list, still gives a complete reply: no devices, and
  // null for the defaults and the server.
  const json& objects = dump.is_array() ? dump : null_value();
  std::optional<std::string> sink, source;
  json server = nullptr;
  if (objects.is_array()) {
    // Only the metadata object named "default" is asked, and the first such one ends the search.
    for (const json& o : objects)
      if (text_is(path(o, {"type"}), "PipeWire:Interface:Metadata") &&
          text_is(path(o, {"props", "metadata.name"}), "default")) {
        sink = default_node_name(o, "default.audio.sink");
        source = default_node_name(o, "default.audio.source");
        break;
      }
    for (const json& o : objects)
      if (text_is(path(o, {"type"}), "PipeWire:Interface:Core")) {
        server = json{{"name", path(o, {"info", "name"})}, {"version", path(o, {"info", "version"})}};
        break;
      }
  }
  // The nodes get their own pass because the metadata object may come after them in the dump.
  json devices = json::array();
  if (objects.is_array())
    for (const json& o : objects)
      if (text_is(path(o, {"type"}), "PipeWire:Interface:Node"))
        if (auto row = audio_device_row(host, o, sink, source)) devices.push_back(std::move(*row));
  auto text = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"default_sink", text(sink)},
              {"default_source", text(source)},
              {"devices", std::move(devices)},
              {"pulse_compat", pulse_compat},
              {"server", std::move(server)}};
}

core::Envelope audio(const core::Host& host) {
  if (!host.has_tool("pw-dump")) return core::envelope::missing("pw-dump");
  auto dump = host.run("pw-dump", {}, std::chrono::seconds(10));
  if (!dump || dump->code != 0)
    return core::envelope::avail(core::envelope::Status::Unsupported, "PipeWire not running", nullptr);
  // Devices come before the service check, as wpctl runs inside audio_data.
  json data = audio_data(host, dump->out, false);
  // is-active ends non-zero for an inactive unit; only "active" counts.
  auto pulse = host.run("systemctl", {"--user", "is-active", "pipewire-pulse"}, std::chrono::seconds(30));
  // Replaces the false passed to audio_data() above. The trim drops the line end that systemctl
  // prints, and a call that could not run counts as false.
  data["pulse_compat"] = pulse && core::util::trim_view(pulse->out) == "active";
  return core::envelope::ok(std::move(data));
}

}  // namespace peripherals
