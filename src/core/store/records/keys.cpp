#include "core/store/codec.hpp"
#include "core/store/records.hpp"

namespace core::store {
using codec::Presence;
constexpr auto D = Presence::Defaulted;

template <>
const codec::Schema<Key>& codec::schema<Key>() {
  static const Schema<Key> s{{
                                 text("id", &Key::id),
                                 text("name", &Key::name),
                                 text("hash", &Key::hash),
                                 text("prefix", &Key::prefix),
                                 texts("scopes", &Key::scopes),
                                 text("created", &Key::created),
                                 opt_text("last_used", &Key::last_used),
                             },
                             [] { return Key{}; }};
  return s;
}

template <>
const codec::Schema<PluginManifest>& codec::schema<PluginManifest>() {
  static const Schema<PluginManifest> s{{
                                            text("id", &PluginManifest::id),
                                            text("name", &PluginManifest::name),
                                            text("version", &PluginManifest::version),
                                            text("description", &PluginManifest::description, D),
                                            text("author", &PluginManifest::author, D),
                                            text("provider", &PluginManifest::provider),
                                            texts("args", &PluginManifest::args, D),
                                            opt_text("module", &PluginManifest::module),
                                        },
                                        [] { return PluginManifest{}; }};
  return s;
}

ZORQ_RECORD_CODEC_IMPL(Key)
ZORQ_RECORD_CODEC_IMPL(PluginManifest)

}  // namespace core::store
