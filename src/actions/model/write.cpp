// Writing an action: "kind", then the fields in declared order, once; the
// compact text is that object printed, the JSON value the same object with its
// keys sorted.
#include <cmath>
#include <span>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/model/fields.hpp"
#include "core/json.hpp"

namespace actions {
namespace {

using core::ordered_json;
using model::Type;
using Ref = model::FieldRef<const void>;

// The cast is unchecked, so T must be exactly the member type that f.type stands for. value_of is
// where each tag is paired with its C++ type, and a wrong pairing there would read the member's
// bytes as something else.
template <class T>
const T& at(const Ref& f) {
  return *static_cast<const T*>(f.member);
}

ordered_json value_of(const Ref& f) {
  switch (f.type) {
    case Type::Text:
      return at<std::string>(f);
    case Type::OptText: {
      const auto& o = at<std::optional<std::string>>(f);
      return o ? ordered_json(*o) : ordered_json();
    }
    case Type::Bool:
      return at<bool>(f);
    case Type::U32:
      return at<std::uint32_t>(f);
    case Type::U64:
      return at<std::uint64_t>(f);
    case Type::Usize:
      return at<std::size_t>(f);
    case Type::I32:
      return at<std::int32_t>(f);
    case Type::F64: {
      const double d = at<double>(f);
      // JSON has no NaN or infinity, so a non-finite number is written as null, just as an empty
      // OptText is.
      return std::isfinite(d) ? ordered_json(d) : ordered_json();
    }
    case Type::Texts:
      return at<std::vector<std::string>>(f);
    case Type::ServiceOp:
      return op_name(at<ServiceOp>(f));
    case Type::Signal:
      return op_name(at<Signal>(f));
    case Type::ContainerOp:
      return op_name(at<ContainerOp>(f));
    case Type::VmOp:
      return op_name(at<VmOp>(f));
    case Type::Manifest:
      return at<core::store::Manifest>(f).to_ordered();
  }
  // A type that matches no case is written as null.
  return nullptr;
}

ordered_json object(std::string_view kind, std::span<const Ref> fields) {
  // ordered_json keeps insertion order, so "kind" must be set before the loop to come first in the
  // compact text.
  ordered_json o = ordered_json::object();
  o["kind"] = kind;
  for (const auto& f : fields) o[std::string(f.name)] = value_of(f);
  return o;
}

ordered_json ordered(const Action& a) {
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        return object(K::kind_name, model::Fields<K>::refs(k));
      },
      a);
}

}  // namespace

core::json Action::to_value() const { return core::json(ordered(*this)); }

std::string Action::serialize() const { return core::json_io::dump_compact(ordered(*this)); }

// Masks a copy and leaves the action as it is. The three names are looked up among the object's
// top-level keys, and a key that is present is masked whatever its value, so a null "password"
// also reads "[REDACTED]".
core::json Action::redacted() const {
  core::json v = to_value();
  for (const char* key : {"password", "passphrase", "secret"}) {
    auto it = v.find(key);
    if (it != v.end()) *it = "[REDACTED]";
  }
  return v;
}

}  // namespace actions
