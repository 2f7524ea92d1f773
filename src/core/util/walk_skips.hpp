#pragma once
// What a folder walk left out, for a reply that must say it is partial.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core::util {

// The items a walk could not read (its entry errors) or could not name; the
// first five are kept by path. Not thread-safe.
class WalkSkips {
 public:
  // An item left out, with the errno that kept it out.
  void add(std::string_view path, int error);
  uint64_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // "Could not read 3 items: /t/shut (Permission denied), /t/x (…), /t/y (…)",
  // then "and N more" past the fifth.
  std::string reason() const;

 private:
  uint64_t count_ = 0;
  std::vector<std::string> named_;
};

}  // namespace core::util
