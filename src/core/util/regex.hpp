#pragma once
// PCRE2 wrapped once: UTF + UCP, JIT, bounded matching, safe on invalid UTF-8.
// A compiled Regex is immutable and may be shared by any number of threads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::util {

class Regex {
 public:
  enum Flag : uint32_t {
    kNone = 0,
    kCaseless = 1,
    kDotAll = 2,
    kDollarEndOnly = 4,  // "$" matches only at the very end
    kMultiline = 8,
  };

  // A pattern that does not compile is a programming error: throws std::logic_error.
  explicit Regex(std::string_view pattern, uint32_t flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  struct Match {
    // Byte offsets [begin, end) of the whole match and of each group;
    // an unset group is {npos, npos}.
    std::vector<std::pair<size_t, size_t>> spans;
    size_t begin() const { return spans[0].first; }
    size_t end() const { return spans[0].second; }
    std::string_view group(std::string_view subject, size_t i) const;
  };

  // First match at or after offset (a failed or over-limit match is no match).
  std::optional<Match> find(std::string_view subject, size_t offset = 0) const;
  bool search(std::string_view subject) const { return find(subject).has_value(); }
  // Every non-overlapping match replaced; "$1", "${1}" and "$$" in the
  // replacement; unset groups insert nothing.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace core::util
