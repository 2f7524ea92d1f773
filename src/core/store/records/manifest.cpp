#include "core/store/records/manifest.hpp"

#include "core/store/codec.hpp"

namespace core::store {
namespace {

using codec::Field;
using codec::Presence;
using codec::Problem;

// Field builders speaking the action reader's messages (the codec's own
// builders speak the settings files' messages).
namespace field {

template <class R>
Field<R> text(std::string_view name, std::string R::*m, Presence p) {
  return {name, p, [m](R& r, const json& v) { return json_read::read_text(v, r.*m); },
          [m](const R& r) { return ordered_json(r.*m); }};
}

template <class R>
Field<R> texts(std::string_view name, std::vector<std::string> R::*m) {
  return {name, Presence::Defaulted,
          [m](R& r, const json& v) { return json_read::read_text_list(v, r.*m); },
          [m](const R& r) { return ordered_json(r.*m); }};
}

// Text or null; absent and null are no text.
template <class R>
Field<R> opt_text(std::string_view name, std::optional<std::string> R::*m) {
  return {name, Presence::Defaulted,
          [m](R& r, const json& v) -> Problem {
            if (v.is_null()) {
              (r.*m).reset();
              return std::nullopt;
            }
            std::string s;
            if (auto p = json_read::read_text(v, s)) return p;
            r.*m = std::move(s);
            return std::nullopt;
          },
          [m](const R& r) { return r.*m ? ordered_json(*(r.*m)) : ordered_json(); }};
}

template <class R>
Field<R> boolean(std::string_view name, bool R::*m) {
  return {name, Presence::Defaulted, [m](R& r, const json& v) { return json_read::read_bool(v, r.*m); },
          [m](const R& r) { return ordered_json(r.*m); }};
}

Field<Manifest> snaps() {
  return {"snap", Presence::Defaulted,
          [](Manifest& r, const json& v) -> Problem {
            if (!v.is_array()) return json_read::invalid_type(v, "a sequence");
            std::vector<SnapEntry> list(v.size());
            for (std::size_t i = 0; i < v.size(); ++i)
              if (auto p = codec::read_struct<SnapEntry>(v[i], list[i])) return p;
            r.snap = std::move(list);
            return std::nullopt;
          },
          [](const Manifest& r) {
            ordered_json a = ordered_json::array();
            for (const auto& s : r.snap) a.push_back(codec::write_ordered(s));
            return a;
          }};
}

}  // namespace field

AppError fail(std::string message) { return AppError::invalid(std::move(message)); }

}  // namespace

template <>
const codec::Schema<SnapEntry>& codec::schema<SnapEntry>() {
  static const Schema<SnapEntry> s{.fields = {field::text("name", &SnapEntry::name, Presence::Required),
                                              field::opt_text("channel", &SnapEntry::channel),
                                              field::boolean("classic", &SnapEntry::classic)},
                                   .blank = [] { return SnapEntry{}; },
                                   .struct_name = "SnapEntry"};
  return s;
}

template <>
const codec::Schema<Manifest>& codec::schema<Manifest>() {
  static const Schema<Manifest> s{.fields = {field::text("created", &Manifest::created, Presence::Defaulted),
                                             field::text("hostname", &Manifest::hostname, Presence::Defaulted),
                                             field::text("release", &Manifest::release, Presence::Defaulted),
                                             field::texts("apt", &Manifest::apt), field::snaps(),
                                             field::texts("flatpak", &Manifest::flatpak),
                                             field::texts("ppas", &Manifest::ppas)},
                                  .blank = [] { return Manifest{}; },
                                  .struct_name = "Manifest"};
  return s;
}

AppResult<Manifest> read_manifest(const json& value) {
  Manifest m;
  if (auto p = codec::read_struct(value, m)) return fail(std::move(*p));
  return m;
}

AppResult<SnapEntry> read_snap_entry(const json& value) {
  SnapEntry e;
  if (auto p = codec::read_struct(value, e)) return fail(std::move(*p));
  return e;
}

ordered_json Manifest::to_ordered() const { return codec::write_ordered(*this); }
json Manifest::to_value() const { return json(to_ordered()); }
std::string Manifest::serialize() const { return json_io::dump_compact(to_ordered()); }

}  // namespace core::store
