/*
 * Describes monitors from two sources, Mutter's display state over D-Bus and the kernel's DRM
 * connector folders, and prepares changes to the layout. display_state() fetches the state as a
 * positional list: serial, monitors, logical monitors, properties. displays() joins both sources
 * and falls back to a Partial reply when Mutter does not answer. For a change,
 * match_display_mode() checks the wish against such a state and apply_monitors_words() builds the
 * busctl arguments from one. The small readers turn wrong shapes into null or empty lists, so
 * calls can be nested without checks in between.
 */
#include "modules/peripherals/displays.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdlib>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/peripherals/night_light.hpp"

namespace peripherals {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
constexpr size_t kModeLines = 30;
// Larger EDID blocks hold extensions; only the base block is read.
constexpr size_t kEdidRead = 256;

// at() and key() return references, so what they give on a miss must be static.
const json& null_value() {
  static const json n = nullptr;
  return n;
}

// Member i of a list; null when v is no list or too short.
const json& at(const json& v, size_t i) { return v.is_array() && i < v.size() ? v[i] : null_value(); }
// Member k of an object; null when v is no object or lacks it.
const json& key(const json& v, const char* k) {
  if (!v.is_object()) return null_value();
  auto it = v.find(k);
  return it == v.end() ? null_value() : *it;
}
// A variant of a{sv}: its "data".
const json& variant(const json& props, const char* k) { return key(key(props, k), "data"); }
// A missing flag or one of another type counts as false; flag_at() below keeps that case apart as
// null.
bool flag_set(const json& props, const char* k) {
  const json& d = variant(props, k);
  return d.is_boolean() && d.get<bool>();
}
// A list read from anything else is empty.
const json& list(const json& v) {
  static const json empty = json::array();
  return v.is_array() ? v : empty;
}

// A member of the given kind as it stands, else null.
json text_at(const json& v) { return v.is_string() ? v : json(nullptr); }
json flag_at(const json& v) { return v.is_boolean() ? v : json(nullptr); }

// Each record holds the types Mutter's signature promises; an entry that
// breaks them is left out rather than passed on half-read.
std::optional<json> mode_record(const json& mode) {
  // The positions follow Mutter's mode tuple: id, width, height, refresh rate, preferred scale,
  // supported scales, properties.
  const json& id = at(mode, 0);
  const json& width = at(mode, 1);
  const json& height = at(mode, 2);
  const json& refresh = at(mode, 3);
  const json& preferred_scale = at(mode, 4);
  if (!id.is_string() || !width.is_number() || !height.is_number() || !refresh.is_number() ||
      !preferred_scale.is_number())
    return std::nullopt;
  // A scale that is no number is dropped alone; the mode itself stays.
  json scales = json::array();
  for (const json& s : list(at(mode, 5)))
    if (s.is_number()) scales.push_back(s);
  const json& props = at(mode, 6);
  return json{{"id", id},
              {"width", width},
              {"height", height},
              {"refresh", refresh},
              {"preferred_scale", preferred_scale},
              {"scales", std::move(scales)},
              {"current", flag_set(props, "is-current")},
              {"preferred", flag_set(props, "is-preferred")}};
}

// A monitor is a tuple of spec, modes and properties, and the spec starts with connector, vendor
// and product. If one of these three is no text, the whole monitor is left out.
std::optional<json> monitor_record(const json& monitor) {
  const json& spec = at(monitor, 0);
  const json& connector = at(spec, 0);
  const json& vendor = at(spec, 1);
  const json& product = at(spec, 2);
  if (!connector.is_string() || !vendor.is_string() || !product.is_string()) return std::nullopt;
  const json& props = at(monitor, 2);
  json modes = json::array();
  json current = nullptr;
  for (const json& m : list(at(monitor, 1))) {
    auto r = mode_record(m);
    if (!r) continue;
    // The first mode flagged as current is copied here, before the next line moves the record
    // away; swapping the two would store a moved-from value.
    if (current.is_null() && (*r)["current"] == true) current = *r;
    modes.push_back(std::move(*r));
  }
  return json{{"connector", connector},
              {"vendor", vendor},
              {"product", product},
              {"display_name", text_at(variant(props, "display-name"))},
              {"builtin", flag_at(variant(props, "is-builtin"))},
              {"modes", std::move(modes)},
              {"current_mode", std::move(current)}};
}

std::optional<json> logical_record(const json& lm) {
  const json& x = at(lm, 0);
  const json& y = at(lm, 1);
  const json& scale = at(lm, 2);
  const json& transform = at(lm, 3);
  const json& primary = at(lm, 4);
  if (!x.is_number() || !y.is_number() || !scale.is_number() || !transform.is_number() || !primary.is_boolean())
    return std::nullopt;
  // Null means that the tuple had no list of monitors, while an empty list means that it held no
  // usable connector name.
  json monitors = nullptr;
  if (at(lm, 5).is_array()) {
    monitors = json::array();
    for (const json& spec : at(lm, 5))
      if (at(spec, 0).is_string()) monitors.push_back(at(spec, 0));
  }
  return json{{"x", x},         {"y", y},             {"scale", scale},
              {"transform", transform}, {"primary", primary}, {"monitors", std::move(monitors)}};
}

json text_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The first bytes of a file; nothing when it cannot be read.
std::optional<std::string> read_head(const fs::path& p, size_t cap) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  int err = core::util::read_at_most(fd, out, cap);
  ::close(fd);
  // EFBIG is let through because reaching the cap is expected for a long EDID, and the bytes read
  // so far are enough.
  if (err && err != EFBIG) return std::nullopt;
  return out;
}

// The first lines of "modes", each without its line end; nothing when
// unreadable.
json mode_lines(const fs::path& p) {
  auto text = core::util::read_file(p);
  if (!text) return nullptr;
  json out = json::array();
  for (auto line : core::util::split_lines(*text)) {
    if (out.size() == kModeLines) break;
    out.push_back(core::util::repair_utf8(line));
  }
  return out;
}

// The name starts after the first dash, so "card0-HDMI-A-1" gives "HDMI-A-1". An empty "edid"
// file, as an unplugged connector has, is too short for both EDID readers and leaves their members
// null.
json connector_record(const fs::path& folder, const std::string& entry) {
  auto edid = read_head(folder / "edid", kEdidRead);
  std::string connector = entry.substr(entry.find('-') + 1);
  return json{{"connector", core::util::repair_utf8(std::string_view(connector))},
              {"status", text_or_null(core::util::read_trimmed(folder / "status"))},
              {"enabled", text_or_null(core::util::read_trimmed(folder / "enabled"))},
              {"modes", mode_lines(folder / "modes")},
              {"edid_manufacturer", text_or_null(edid ? edid_manufacturer(*edid) : std::nullopt)},
              {"physical_size_cm", text_or_null(edid ? edid_physical_size(*edid) : std::nullopt)},
              {"dpms", text_or_null(core::util::read_trimmed(folder / "dpms"))}};
}

std::string session_type(const core::Host& host) { return host.env_text("XDG_SESSION_TYPE").value_or(""); }

// The factor stays text as gsettings prints it, without its line end, and is null when the call
// fails.
json text_scaling(const core::Host& host) {
  auto out = host.run("gsettings", {"get", "org.gnome.desktop.interface", "text-scaling-factor"}, kToolTimeout);
  if (!out || out->code != 0) return nullptr;
  return core::util::trim(out->out);
}

bool text_equal(const json& v, const std::string& text) { return v.is_string() && v.get_ref<const std::string&>() == text; }

// The first monitor of state[1] on that connector; null when none.
const json& monitor_on(const json& state, const std::string& connector) {
  for (const json& m : list(at(state, 1)))
    if (text_equal(at(at(m, 0), 0), connector)) return m;
  return null_value();
}

double as_double(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

}  // namespace

// An unknown connector makes monitor_on() return null, whose mode list reads as empty, so the
// result is nothing. Otherwise the first mode flagged as current decides, even when its id is no
// text.
std::optional<std::string> current_mode_id(const json& state, const std::string& connector) {
  for (const json& mode : list(at(monitor_on(state, connector), 1))) {
    if (!flag_set(at(mode, 6), "is-current")) continue;
    const json& id = at(mode, 0);
    if (id.is_string()) return id.get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<json> parse_display_state(std::string_view busctl_output) {
  auto v = core::json_io::parse(busctl_output);
  if (!v) return std::nullopt;
  // JSON without "data" gives a state that is null, not a missing one, and the record functions
  // read it as having no monitors. The value is copied into the result, as v ends with this
  // function.
  return key(*v, "data");
}

std::optional<json> display_state(const core::Host& host) {
  auto out = host.run("busctl",
                      {"--user", "--json=short", "call", "org.gnome.Mutter.DisplayConfig",
                       "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig", "GetCurrentState"},
                      kToolTimeout);
  if (!out || out->code != 0) return std::nullopt;
  return parse_display_state(out->out);
}

// Malformed monitors are skipped, so positions here need not match those in the state.
json monitor_records(const json& state) {
  json out = json::array();
  for (const json& m : list(at(state, 1)))
    if (auto r = monitor_record(m)) out.push_back(std::move(*r));
  return out;
}

json logical_records(const json& state) {
  json out = json::array();
  for (const json& lm : list(at(state, 2)))
    if (auto r = logical_record(lm)) out.push_back(std::move(*r));
  return out;
}

json layout_mode(const json& state) {
  const json& mode = variant(at(state, 3), "layout-mode");
  return mode.is_number() ? mode : json(nullptr);
}

// EDID packs three letters into bytes 8 and 9, high byte first, five bits each, with 1 standing
// for A. Bytes 0x04 and 0x43 form 0x0443; shifting by 10, 5 and 0 leaves 1, 2 and 3, which become
// "ABC". The length test covers a full base block, so the fixed offsets are in range.
std::optional<std::string> edid_manufacturer(std::string_view edid) {
  if (edid.size() < 128) return std::nullopt;
  unsigned word = static_cast<unsigned char>(edid[8]) << 8 | static_cast<unsigned char>(edid[9]);
  std::string out;
  for (int shift : {10, 5, 0}) out.push_back(static_cast<char>(0x40 | ((word >> shift) & 0x1F)));
  return out;
}

// Bytes 21 and 22 hold the width and height in whole centimetres: 60 and 34 give "60×34". The
// casts make fmt print numbers, where a plain char would come out as a character.
std::optional<std::string> edid_physical_size(std::string_view edid) {
  if (edid.size() < 128) return std::nullopt;
  return fmt::format("{}×{}", static_cast<unsigned char>(edid[21]), static_cast<unsigned char>(edid[22]));
}

json drm_connectors(const core::Host& host) {
  json out = json::array();
  std::error_code ec;
  fs::directory_iterator it(host.path("/sys/class/drm"), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // Connector folders are told by their dash; "card0" or "version" has none. connector_record()
    // relies on it to split the name.
    if (entry.find('-') == std::string::npos) continue;
    out.push_back(connector_record(it->path(), entry));
  }
  return out;
}

core::Envelope displays(const core::Host& host) {
  json drm = drm_connectors(host);
  auto state = display_state(host);
  // Without a state the same record functions run on null, so the reply keeps its members: empty
  // monitor lists and a null layout mode. s refers into state, which must stay alive and unchanged
  // until data is built.
  const json& s = state ? *state : null_value();
  json night = night_light(host).value;
  json data{{"monitors", monitor_records(s)},    {"logical", logical_records(s)}, {"drm", std::move(drm)},
            {"night_light", key(night, "data")}, {"session", session_type(host)},     {"layout_mode", layout_mode(s)},
            {"text_scaling", text_scaling(host)}};
  if (state) return core::envelope::ok(std::move(data));
  return core::envelope::avail(core::envelope::Status::Partial,
                               "GNOME Mutter display configuration is not available in this session; showing kernel "
                               "(DRM) connector data only. Resolution changes are unsupported here.",
                               std::move(data));
}

// The checks run from the outside in, session, monitor, mode, scale, so the error names the first
// thing that does not fit. On success the caller gets Mutter's own scale, not the one asked for.
core::AppResult<double> match_display_mode(const std::optional<json>& state, const std::string& connector,
                                           const std::string& mode_id, double scale) {
  if (!state)
    return core::AppError::make(core::ErrorCode::NotAvailable,
                                "Display changes need a GNOME session (Mutter DisplayConfig)");
  const json& monitor = monitor_on(*state, connector);
  if (monitor.is_null()) return core::AppError::invalid("Monitor not connected");
  const json* mode = nullptr;
  for (const json& m : list(at(monitor, 1)))
    if (text_equal(at(m, 0), mode_id)) {
      mode = &m;
      break;
    }
  if (!mode) return core::AppError::invalid("Mode not supported by this monitor");
  const json& scales = at(*mode, 5);
  for (const json& entry : list(scales)) {
    double supported = as_double(entry);
    // Fractional scales rarely survive rounding in a request: 1.33 against a listed 1.3333334
    // differs by about 0.0033, so the listed value is returned. The first entry within the
    // tolerance wins, even if a later one is closer.
    if (std::abs(supported - scale) < 0.01) return supported;
  }
  return core::AppError::invalid(fmt::format("Scale {} not supported for this mode; supported: {}",
                                             core::util::shortest_decimal(scale), core::json_io::dump_compact(scales)));
}

// Fetches a fresh state for each call and changes nothing; the matched scale is dropped, and only
// success or the error is passed on.
core::AppResult<void> check_display_mode(const core::Host& host, const std::string& connector,
                                         const std::string& mode_id, double scale) {
  auto matched = match_display_mode(display_state(host), connector, mode_id, scale);
  if (!matched) return std::move(matched).error();
  return {};
}

std::vector<std::string> apply_monitors_words(const json& state, const std::string& connector,
                                              const std::string& mode_id, double scale, uint32_t transform) {
  std::vector<std::string> w = {"--user",
                                "call",
                                "org.gnome.Mutter.DisplayConfig",
                                "/org/gnome/Mutter/DisplayConfig",
                                "org.gnome.Mutter.DisplayConfig",
                                "ApplyMonitorsConfig",
                                "uua(iiduba(ssa{sv}))a{sv}"};
  const json& serial = at(state, 0);
  // Mutter refuses a serial that is no longer current, so the state passed in should be freshly
  // read.
  w.push_back(serial.is_number_unsigned() ? std::to_string(serial.get<uint64_t>()) : "0");
  w.push_back("1");
  const json& logical = list(at(state, 2));
  w.push_back(std::to_string(logical.size()));
  for (const json& lm : logical) {
    const json& specs = list(at(lm, 5));
    bool target = false;
    // One match is enough: mirrored monitors share a logical monitor, so the new scale and
    // transform apply to all of them.
    for (const json& spec : specs) target = target || text_equal(at(spec, 0), connector);
    w.push_back(core::json_io::dump_compact(at(lm, 0)));
    w.push_back(core::json_io::dump_compact(at(lm, 1)));
    w.push_back(target ? core::util::shortest_decimal(scale) : core::json_io::dump_compact(at(lm, 2)));
    w.push_back(target ? std::to_string(transform) : core::json_io::dump_compact(at(lm, 3)));
    w.push_back(core::json_io::dump_compact(at(lm, 4)));
    w.push_back(std::to_string(specs.size()));
    for (const json& spec : specs) {
      const json& name = at(spec, 0);
      std::string conn = name.is_string() ? name.get<std::string>() : std::string();
      w.push_back(conn);
      // Only the named connector gets the new mode. Its mirrors and the other monitors keep their
      // current one, looked up in the monitor list because the logical entry does not hold it.
      w.push_back(conn == connector ? mode_id : current_mode_id(state, conn).value_or(""));
      // An element count of zero: this monitor's property dictionary is empty.
      w.push_back("0");
    }
  }
  // The closing a{sv} of the signature, likewise empty, must still be given its count.
  w.push_back("0");
  return w;
}

}  // namespace peripherals
