/*
 * Holds the field table through which a plugin's description is read and written.
 */
#include "core/store/plugin.hpp"

#include "core/store/codec.hpp"

namespace core::store {
using namespace codec;
// Marks description, author and args below: a plugin that omits them gets empty values from the
// blank. The fields id, name, version and provider do not carry it, and module is optional in its
// own right.
constexpr auto D = Presence::Defaulted;

const Schema& PluginManifest::schema() {
  static const Schema s{{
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

}  // namespace core::store
