#pragma once
// The one way to name the members of a closed enumeration: a table of names
// in member order, read both ways.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace core::util {

template <class E, std::size_t N>
struct EnumNames {
  std::array<std::string_view, N> names;

  constexpr std::string_view name(E e) const { return names.at(static_cast<std::size_t>(e)); }
  constexpr std::optional<E> from_name(std::string_view name) const {
    for (std::size_t i = 0; i < N; ++i)
      if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
  }
  constexpr std::span<const std::string_view> all() const { return names; }
  static constexpr std::size_t size() { return N; }
};

// constexpr auto kNames = enum_names<Color>("red", "green");
template <class E, class... S>
constexpr EnumNames<E, sizeof...(S)> enum_names(S... names) {
  return {{std::string_view(names)...}};
}

}  // namespace core::util
