#include "core/util/validate.hpp"

#include <array>
#include <string>

namespace core::util {

bool is_secret_name(std::string_view name) {
  std::string up(name);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string_view n = up;
  static constexpr std::array<std::string_view, 6> kExceptions = {
      "AUTHOR", "KEYBOARD", "KEYWORDS", "KEYMAP", "PASSIVE", "BYPASS"};
  for (std::string_view w : kExceptions) {
    if (n == w) return false;
    if (n.size() > w.size() && n.ends_with(w) && n[n.size() - w.size() - 1] == '_') return false;
    if (n.size() > w.size() && n.starts_with(w) && n[w.size()] == '_') return false;
  }
  static constexpr std::array<std::string_view, 12> kWords = {
      "PASS",    "SECRET",  "TOKEN",   "KEY", "AUTH",         "CREDENTIAL",
      "COOKIE",  "SESSION", "PRIVATE", "DSN", "DATABASE_URL", "WEBHOOK"};
  for (std::string_view w : kWords)
    if (n.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace core::util
