/*
 * Checks, repairs, decodes, encodes and splits UTF-8 text held as plain bytes. valid_seq judges
 * one sequence, and validation, repair, decoding and counting all go through it, so they agree on
 * where an invalid sequence ends. space_length plays the same part for white space, under both
 * trimming and word splitting. The functions that return views point into the caller's text, which
 * must outlive them; those that return strings hand back bytes of their own.
 */
#include "core/util/text.hpp"

#include <stdint.h>

namespace core::util {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` set to the
// length of the maximal invalid subpart to replace.
size_t valid_seq(std::string_view s, size_t i, size_t& bad) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they end in
  // the last branch, as does a continuation byte with no lead.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  size_t k = 1;
  for (; k < need; ++k) {
    if (i + k >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i + k]);
    // Only the second byte has the narrowed range. E2 82 41 stops at k = 2, so bad is 2 and the 41
    // is read again as "A"; ED A0 80 stops at k = 1, and its other two bytes then fail one by one.
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
  }
  if (k == need) return need;
  bad = k;
  return 0;
}

size_t first_invalid(std::string_view s) {
  size_t i = 0, bad = 0;
  while (i < s.size()) {
    // ASCII runs dominate.
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i >= s.size()) break;
    size_t len = valid_seq(s, i, bad);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

// i is the offset first_invalid found, so the valid text before it is copied without a second
// check. bad is at least 1 whenever len is 0, which keeps the loop moving.
std::string repair_from(std::string_view s, size_t i) {
  std::string out;
  out.reserve(s.size() + 16);
  out.append(s.substr(0, i));
  size_t bad = 0;
  while (i < s.size()) {
    size_t len = valid_seq(s, i, bad);
    if (len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view s) { return first_invalid(s) == std::string_view::npos; }

std::string repair_utf8(std::string bytes) {
  size_t i = first_invalid(bytes);
  if (i == std::string_view::npos) return bytes;
  return repair_from(bytes, i);
}

std::string repair_utf8(std::string_view bytes) {
  size_t i = first_invalid(bytes);
  if (i == std::string_view::npos) return std::string(bytes);
  return repair_from(bytes, i);
}

size_t space_length(std::string_view s, size_t i) {
  // Reads past the end give 0, which no test below accepts, so a cut-off sequence or i at the end
  // yields length 0. The loop in trim_start_view relies on that to stop.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  unsigned char c = at(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;                    // U+0085, U+00A0
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;                     // U+1680
  if (c == 0xE2 && at(1) == 0x80 &&
      ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
    return 3;                                                                    // U+2000..200A, 2028, 2029, 202F
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;                     // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;                     // U+3000
  return 0;
}

std::string_view trim_start_view(std::string_view s) {
  size_t i = 0;
  while (size_t n = space_length(s, i)) i += n;
  return s.substr(i);
}

std::string_view trim_view(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t l = space_length(s, b);
    if (!l) break;
    b += l;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    size_t k = e - 1;
    while (k > b && is_utf8_continuation(s[k])) --k;
    size_t l = space_length(s, k);
    // The space must reach exactly to e. In a space followed by a stray 0x80, the step back lands
    // on the space, but k + 1 is not e, so both bytes stay.
    if (!l || k + l != e) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // With no "\n" left, nl is npos and substr takes the rest. "a\r\n\nb\n" gives "a", "" and "b";
    // an empty text gives no lines.
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  while (i < text.size()) {
    if (size_t l = space_length(text, i)) {
      if (i > start) out.push_back(text.substr(start, i - start));
      i += l;
      start = i;
    } else {
      // Moving by single bytes is enough: no white-space character starts with a continuation
      // byte, so none can be found inside another character.
      ++i;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

char32_t next_code_point(std::string_view s, size_t& i) {
  size_t bad = 0;
  size_t len = valid_seq(s, i, bad);
  if (!len) {
    i += bad;
    return 0xFFFD;
  }
  auto b = static_cast<unsigned char>(s[i]);
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so the branches below never encode a value that
  // valid_seq would reject.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::vector<std::string_view> split_fields(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = line.find(sep);
    out.push_back(line.substr(0, at));
    // Returning after the push means there is at least one field: an empty line gives one empty
    // piece, and "a\t" gives "a" and "".
    if (at == std::string_view::npos) return out;
    line.remove_prefix(at + 1);
  }
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string hex_lower(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first: 0xAF becomes "af".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace core::util
