// Compiles PCRE2 patterns and runs them over byte strings, giving matches as byte offsets into the
// subject. The constructor turns the flags into options and attaches the work limits to a match
// context; find runs one search with both and copies the offsets out; replace_all repeats find and
// builds a new string from the replacements and the text between matches. A search only reads the
// compiled pattern and the context, and allocates match data of its own. The width macro must come
// before pcre2.h, which derives its function names from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/util/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

#include "core/util/text.hpp"

namespace core::util {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* mctx = nullptr;
  ~Impl() {
    if (mctx) pcre2_match_context_free(mctx);
    if (code) pcre2_code_free(code);
  }
};

namespace {
// Generous for real inputs, small enough that no text can make a match run away.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;

// Sized from the pattern, so there is room for the whole match and every group; the destructor
// frees it on each way out of find.
struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* c) : md(pcre2_match_data_create_from_pattern(c, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(md); }
};
}  // namespace

Regex::Regex(std::string_view pattern, uint32_t flags) : impl_(std::make_unique<Impl>()) {
  uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & kCaseless) opts |= PCRE2_CASELESS;
  if (flags & kDotAll) opts |= PCRE2_DOTALL;
  if (flags & kDollarEndOnly) opts |= PCRE2_DOLLAR_ENDONLY;
  if (flags & kMultiline) opts |= PCRE2_MULTILINE;
  int err = 0;
  PCRE2_SIZE off = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts,
                              &err, &off, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    // The throw destroys the already built impl_, whose destructor skips both pointers because
    // they are still null.
    throw std::logic_error("bad pattern '" + std::string(pattern) + "': " +
                           reinterpret_cast<const char*>(buf));
  }
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
  impl_->mctx = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(impl_->mctx, kMatchLimit);
  pcre2_set_depth_limit(impl_->mctx, kDepthLimit);
}

// Defaulted here, where Impl is complete: unique_ptr needs the full type to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::string_view Regex::Match::group(std::string_view subject, size_t i) const {
  if (i >= spans.size() || spans[i].first == std::string_view::npos) return {};
  return subject.substr(spans[i].first, spans[i].second - spans[i].first);
}

std::optional<Regex::Match> Regex::find(std::string_view subject, size_t offset) const {
  if (offset > subject.size()) return std::nullopt;
  MatchData md(impl_->code);
  // The whole subject goes in with a start offset, not a cut-off tail, so lookbehind and anchors
  // still see the text before it.
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       offset, 0, md.md, impl_->mctx);
  if (rc <= 0) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.md);
  uint32_t n = pcre2_get_ovector_count(md.md);
  Match m;
  m.spans.reserve(n);
  // ov points into md, which is freed on return, so the offsets are copied.
  for (uint32_t i = 0; i < n; ++i) {
    if (ov[2 * i] == PCRE2_UNSET)
      m.spans.emplace_back(std::string_view::npos, std::string_view::npos);
    else
      m.spans.emplace_back(ov[2 * i], ov[2 * i + 1]);
  }
  return m;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  size_t pos = 0;   // where the next search starts
  size_t copied = 0;  // subject bytes already copied to out
  // Equality is let through so that an empty match at the very end is still found: x* replaced by
  // "-" turns "ab" into "-a-b-".
  while (pos <= subject.size()) {
    auto m = find(subject, pos);
    if (!m) break;
    out.append(subject, copied, m->begin() - copied);
    for (size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c != '$' || i + 1 >= replacement.size()) {
        out.push_back(c);
        continue;
      }
      char nx = replacement[i + 1];
      if (nx == '$') {
        out.push_back('$');
        ++i;
      } else if (nx >= '0' && nx <= '9') {
        // One digit only: "$12" is group 1 followed by a literal 2, while "${12}" reaches group
        // 12.
        out.append(m->group(subject, static_cast<size_t>(nx - '0')));
        ++i;
      } else if (nx == '{') {
        size_t close = replacement.find('}', i + 2);
        if (close == std::string_view::npos) {
          out.push_back(c);
          continue;
        }
        size_t g = 0;
        for (size_t k = i + 2; k < close; ++k) g = g * 10 + static_cast<size_t>(replacement[k] - '0');
        out.append(m->group(subject, g));
        i = close;
      } else {
        out.push_back(c);
      }
    }
    copied = m->end();
    if (m->end() == m->begin()) {
      // Empty match: copy one character and move past it.
      if (m->end() >= subject.size()) break;
      size_t step = 1;
      while (m->end() + step < subject.size() && is_utf8_continuation(subject[m->end() + step])) ++step;
      out.append(subject, m->end(), step);
      copied = m->end() + step;
      pos = copied;
    } else {
      pos = m->end();
    }
  }
  if (copied < subject.size()) out.append(subject, copied, std::string_view::npos);
  return out;
}

}  // namespace core::util
