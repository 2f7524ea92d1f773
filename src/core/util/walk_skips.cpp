#include "core/util/walk_skips.hpp"

#include <system_error>

#include "core/util/text.hpp"

namespace core::util {

void WalkSkips::add(std::string_view path, int error) {
  constexpr size_t kNamed = 5;
  ++count_;
  if (named_.size() < kNamed)
    named_.push_back(repair_utf8(std::string(path)) + " (" + std::generic_category().message(error) + ")");
}

std::string WalkSkips::reason() const {
  std::string out = "Could not read " + std::to_string(count_) + (count_ == 1 ? " item: " : " items: ");
  for (size_t i = 0; i < named_.size(); ++i) out += (i ? ", " : "") + named_[i];
  if (count_ > named_.size()) out += " and " + std::to_string(count_ - named_.size()) + " more";
  return out;
}

}  // namespace core::util
