/*
 * A recursive-descent reader that turns GVariant text into JSON values. gvariant_value trims the
 * text and runs a Reader over it; value() picks a form by what comes next, and list() calls
 * value() again for each element. The methods share one cursor, i, and return nullopt when the
 * text does not fit. One such failure, however deep, makes the whole text come back as a plain
 * string.
 */
#include "core/util/gvariant.hpp"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"

namespace core::util {
namespace {

using nlohmann::json;

// The blank at the end keeps a word from matching a longer one that starts the same.
constexpr std::string_view kTypeWords[] = {"byte ", "int16 ", "uint16 ", "int32 ", "uint32 ", "int64 ",
                                           "uint64 ", "double ", "handle "};

struct Reader {
  std::string_view s;
  size_t i = 0;

  void blanks() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  bool take(std::string_view word) {
    if (s.substr(i).starts_with(word)) {
      i += word.size();
      return true;
    }
    return false;
  }

  // Expects i on the opening quote; nullopt when the text ends before that same quote comes again.
  std::optional<json> quoted() {
    const char q = s[i++];
    std::string out;
    while (i < s.size()) {
      char c = s[i++];
      if (c == q) return json(std::move(out));
      if (c != '\\' || i >= s.size()) {
        out += c;
        continue;
      }
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'u':
        case 'U': {
          const size_t n = e == 'u' ? 4 : 8;
          if (i + n > s.size()) return std::nullopt;
          const std::string hex(s.substr(i, n));
          char* end = nullptr;
          const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + n) return std::nullopt;
          append_utf8(out, static_cast<char32_t>(cp));
          i += n;
          break;
        }
        default: out += e;
      }
    }
    return std::nullopt;
  }

  std::optional<json> number() {
    size_t end = i;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '-' || s[end] == '+' ||
                              s[end] == '.'))
      ++end;
    const std::string word(s.substr(i, end - i));
    if (word.empty()) return std::nullopt;
    char* stop = nullptr;
    // Base 0 reads 0x05 as 5; the 0x test keeps the e in 0x1e from sending the word to strtod.
    if (word.find_first_of(".eE") == std::string::npos || word.starts_with("0x")) {
      const long long v = std::strtoll(word.c_str(), &stop, 0);
      if (stop != word.c_str() + word.size()) return std::nullopt;
      i = end;
      return json(v);
    }
    const double v = std::strtod(word.c_str(), &stop);
    if (stop != word.c_str() + word.size()) return std::nullopt;
    i = end;
    return json(v);
  }

  std::optional<json> list(char close) {
    ++i;
    json out = json::array();
    blanks();
    if (i < s.size() && s[i] == close) {
      ++i;
      return out;
    }
    while (i < s.size()) {
      auto v = value();
      // One unreadable element fails the whole list, so no partial array comes back.
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
      blanks();
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == close) {
        ++i;
        return out;
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<json> value() {
    blanks();
    // A type annotation ("@as []", "@ms nothing") says nothing a user reads.
    if (take("@")) {
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      blanks();
    }
    for (auto w : kTypeWords)
      if (take(w)) break;
    if (i >= s.size()) return std::nullopt;
    const char c = s[i];
    if (c == '\'' || c == '"') return quoted();
    if (c == '[') return list(']');
    if (c == '(') return list(')');
    if (take("true")) return json(true);
    if (take("false")) return json(false);
    if (take("nothing")) return json(nullptr);
    // Anything left must be a number: at { or < the word is empty and the reading fails.
    return number();
  }
};

}  // namespace

json gvariant_value(std::string_view text) {
  const std::string_view t = trim_view(text);
  Reader r{t};
  auto v = r.value();
  r.blanks();
  // Leftover characters mean this was no single value: "true story" stops at 5 of 10, so all of it
  // returns as text.
  if (!v || r.i != t.size()) return json(std::string(t));
  return std::move(*v);
}

}  // namespace core::util
