/*
 * Builds the field table for an access key on first use; the reader and the writer share it, so a
 * key name changed here changes which files can be read as well as what is written.
 */
#include "core/store/keys.hpp"

#include "core/store/codec.hpp"

namespace core::store {
using namespace codec;

const Schema& Key::schema() {
  static const Schema s{{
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

}  // namespace core::store
