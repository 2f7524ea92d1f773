/*
 * Reads and writes a package manifest and its snap entries through one field table each. The
 * readers fill a fresh struct and turn a reported problem into an invalid-input error, while both
 * output forms start from to_ordered and so carry the same fields.
 */
#include "core/store/manifest.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/store/codec.hpp"
#include "core/store/record.hpp"

namespace core::store {
using namespace codec;

// Of the three fields only classic is marked Defaulted; an entry without it keeps the blank's
// value.
const Schema& SnapEntry::schema() {
  static const Schema s = Schema::carried("SnapEntry",
                                          {
                                              text("name", &SnapEntry::name),
                                              opt_text("channel", &SnapEntry::channel),
                                              boolean("classic", &SnapEntry::classic, Presence::Defaulted),
                                          },
                                          [] { return SnapEntry{}; });
  return s;
}

// All fields are Defaulted, so a manifest that lacks some sections still reads, with those left as
// in the blank.
const Schema& Manifest::schema() {
  constexpr auto D = Presence::Defaulted;
  static const Schema s = Schema::carried("Manifest",
                                          {
                                              text("created", &Manifest::created, D),
                                              text("hostname", &Manifest::hostname, D),
                                              text("release", &Manifest::release, D),
                                              texts("apt", &Manifest::apt, D),
                                              list("snap", &Manifest::snap, D),
                                              texts("flatpak", &Manifest::flatpak, D),
                                              texts("ppas", &Manifest::ppas, D),
                                          },
                                          [] { return Manifest{}; });
  return s;
}

AppResult<Manifest> read_manifest(const json& value) {
  Manifest m;
  // A result from read_struct means a problem was found; an empty one means m is filled.
  if (auto p = read_struct(Manifest::schema(), value, &m)) return AppError::invalid(std::move(*p));
  return m;
}

AppResult<SnapEntry> read_snap_entry(const json& value) {
  SnapEntry e;
  if (auto p = read_struct(SnapEntry::schema(), value, &e)) return AppError::invalid(std::move(*p));
  return e;
}

ordered_json Manifest::to_ordered() const {
  ordered_json out;
  write_value(schema(), this, out);
  return out;
}
// Conversion to json sorts the keys: "apt" comes first here, while "created" leads in the ordered
// form and in the serialized text.
json Manifest::to_value() const { return json(to_ordered()); }
std::string Manifest::serialize() const { return json_io::dump_compact(to_ordered()); }

}  // namespace core::store
