#include "modules/security/text_files.hpp"

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace security {

std::optional<std::string> regular_text(const std::filesystem::path& path, size_t cap) {
  auto t = core::util::read_regular_file(path, cap);
  if (!t || !core::util::is_valid_utf8(*t)) return std::nullopt;
  return t;
}

std::optional<std::string> regular_trimmed(const std::filesystem::path& path, size_t cap) {
  auto t = regular_text(path, cap);
  if (!t) return std::nullopt;
  std::string s = core::util::trim(*t);
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace security
