// Unicode case mapping and character properties through ICU, loaded only
// when a text needs it: linking ICU would map it into every --query start.
// ICU's symbols carry its major version (u_strToLower_72), so the library and
// the names come from the headers this file is built against.
#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <climits>
#include <string>

#include "core/log.hpp"
#include "core/util/text.hpp"

#define ZORQ_ICU_STR2(x) #x
#define ZORQ_ICU_STR(x) ZORQ_ICU_STR2(x)

namespace core::util {
namespace {

struct Icu {
  decltype(&u_strToLower) to_lower = nullptr;
  decltype(&u_hasBinaryProperty) has_property = nullptr;
  decltype(&u_charType) char_type = nullptr;
};

const Icu& icu() {
  static const Icu lib = [] {
    Icu out;
    const char* file = "libicuuc.so." ZORQ_ICU_STR(U_ICU_VERSION_MAJOR_NUM);
    // Never unloaded: the pointers live as long as the process.
    void* h = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (h) {
      out.to_lower = reinterpret_cast<decltype(out.to_lower)>(::dlsym(h, ZORQ_ICU_STR(u_strToLower)));
      out.has_property = reinterpret_cast<decltype(out.has_property)>(::dlsym(h, ZORQ_ICU_STR(u_hasBinaryProperty)));
      out.char_type = reinterpret_cast<decltype(out.char_type)>(::dlsym(h, ZORQ_ICU_STR(u_charType)));
    }
    if (!out.to_lower || !out.has_property || !out.char_type) {
      const char* why = h ? "a function is missing" : ::dlerror();
      ZLOG_ERROR("core::util", "Unicode support ({}) not loaded: {}; only ASCII letters are case-mapped", file,
                 why ? why : "unknown error");
      out = Icu{};
    }
    return out;
  }();
  return lib;
}

}  // namespace

std::string lower_utf8(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return lower_ascii(s);
  const Icu& lib = icu();
  if (!lib.to_lower || s.size() > INT32_MAX / 4) return lower_ascii(repair_utf8(s));

  std::u16string src;
  src.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = next_code_point(s, i);
    if (cp < 0x10000) {
      src.push_back(static_cast<char16_t>(cp));
    } else {
      src.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
      src.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
  }
  // Lower case can grow (İ becomes two units); one retry with ICU's length.
  std::u16string dst(src.size() + 16, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = lib.to_lower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()),
                           "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<size_t>(n), u'\0');
    err = U_ZERO_ERROR;
    n = lib.to_lower(dst.data(), n, src.data(), static_cast<int32_t>(src.size()), "", &err);
  }
  if (U_FAILURE(err)) return lower_ascii(repair_utf8(s));

  std::string out;
  out.reserve(static_cast<size_t>(n) + s.size() / 4);
  for (int32_t k = 0; k < n; ++k) {
    char32_t u = dst[static_cast<size_t>(k)];
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
      char32_t lo = dst[static_cast<size_t>(k) + 1];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        ++k;
      }
    }
    append_utf8(out, u);
  }
  return out;
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  if (cp > 0x10FFFF) return false;
  const Icu& lib = icu();
  if (!lib.has_property) return false;
  const auto c = static_cast<UChar32>(cp);
  return lib.has_property(c, UCHAR_ALPHABETIC) || (U_MASK(lib.char_type(c)) & U_GC_N_MASK) != 0;
}

}  // namespace core::util
