// The action's constructors, copies and comparison, compiled here once.
//
// The variant's own constructors and comparison build each alternative through
// a recursive union constructor as deep as its index: 128 kinds make that
// quadratic, about a minute and a half of build for this one file. Every
// operation here starts from the first (empty) kind and emplaces the wanted
// one instead, which takes one shared lookup per kind.
#include <array>

#include "actions/action.hpp"

namespace actions {
namespace {

using Copy = void (*)(Action&, const Action&);
using Move = void (*)(Action&, Action&);
using Equal = bool (*)(const Action&, const Action&);

#define ZORQ_KIND_COPY(V, name, fields) [](Action& to, const Action& from) { to.emplace<V>(std::get<V>(from)); },
#define ZORQ_KIND_MOVE(V, name, fields) \
  [](Action& to, Action& from) { to.emplace<V>(std::move(std::get<V>(from))); },
#define ZORQ_KIND_EQUAL(V, name, fields) \
  [](const Action& a, const Action& b) { return std::get<V>(a) == std::get<V>(b); },

constexpr std::array<Copy, kKindCount> kCopy = {
    ZORQ_ACTION_KIND_LIST(ZORQ_KIND_COPY)};
constexpr std::array<Move, kKindCount> kMove = {
    ZORQ_ACTION_KIND_LIST(ZORQ_KIND_MOVE)};
constexpr std::array<Equal, kKindCount> kEqual = {
    ZORQ_ACTION_KIND_LIST(ZORQ_KIND_EQUAL)};

}  // namespace

#define ZORQ_KIND_CONSTRUCTOR(V, name, fields) \
  Action::Action(V k) : detail::ActionVariant() { emplace<V>(std::move(k)); }
ZORQ_ACTION_KIND_LIST(ZORQ_KIND_CONSTRUCTOR)
#undef ZORQ_KIND_CONSTRUCTOR

Action::Action(const Action& other) : detail::ActionVariant() { kCopy[other.index()](*this, other); }
Action::Action(Action&& other) noexcept : detail::ActionVariant() { kMove[other.index()](*this, other); }
Action::~Action() = default;

Action& Action::operator=(Action&& other) noexcept {
  if (this != &other) kMove[other.index()](*this, other);
  return *this;
}

Action& Action::operator=(const Action& other) {
  if (this != &other) *this = Action(other);
  return *this;
}

bool operator==(const Action& a, const Action& b) {
  return a.index() == b.index() && kEqual[a.index()](a, b);
}

}  // namespace actions
