// The action's constructors, copies and comparison, compiled here once.
//
// The variant's own constructors and comparison build each alternative through
// a recursive union constructor as deep as its index: with 128 kinds that is
// quadratic, about a minute and a half of build for this one file. Here every
// operation starts from the first (empty) kind and emplaces the wanted one,
// and finds the struct an action holds through one shared visit.
#include <array>

#include "actions/action.hpp"

namespace actions {
namespace {

using Move = void (*)(Action&, void*);
using Copy = void (*)(Action&, const void*);
using Equal = bool (*)(const void*, const void*);

// Each takes the address of a struct of the entry's kind. A copy is moved in,
// so that copies and moves share one emplace per kind.
#define ZORQ_KIND_MOVE(V, name, fields) \
  [](Action& to, void* from) { to.emplace<V>(std::move(*static_cast<V*>(from))); },
#define ZORQ_KIND_COPY(V, name, fields)          \
  [](Action& to, const void* from) {             \
    V copy = *static_cast<const V*>(from);       \
    to.emplace<V>(std::move(copy));              \
  },
#define ZORQ_KIND_EQUAL(V, name, fields) \
  [](const void* a, const void* b) { return *static_cast<const V*>(a) == *static_cast<const V*>(b); },

constexpr std::array<Move, kKindCount> kMove = {ZORQ_ACTION_KIND_LIST(ZORQ_KIND_MOVE)};
constexpr std::array<Copy, kKindCount> kCopy = {ZORQ_ACTION_KIND_LIST(ZORQ_KIND_COPY)};
constexpr std::array<Equal, kKindCount> kEqual = {ZORQ_ACTION_KIND_LIST(ZORQ_KIND_EQUAL)};

#undef ZORQ_KIND_EQUAL
#undef ZORQ_KIND_COPY
#undef ZORQ_KIND_MOVE

// The struct an action holds. One visit for both constnesses (a second one
// costs as much build again); the const overload only reads through it.
void* held(Action& a) {
  return std::visit([](auto& k) -> void* { return &k; }, a);
}
const void* held(const Action& a) { return held(const_cast<Action&>(a)); }

}  // namespace

#define ZORQ_KIND_CONSTRUCTOR(V, name, fields) \
  Action::Action(V k) : detail::ActionVariant() { kMove[kind_number<V>()](*this, &k); }
ZORQ_ACTION_KIND_LIST(ZORQ_KIND_CONSTRUCTOR)
#undef ZORQ_KIND_CONSTRUCTOR

Action::Action(const Action& other) : detail::ActionVariant() { kCopy[other.index()](*this, held(other)); }
Action::Action(Action&& other) noexcept : detail::ActionVariant() { kMove[other.index()](*this, held(other)); }
Action::~Action() = default;

Action& Action::operator=(Action&& other) noexcept {
  if (this != &other) kMove[other.index()](*this, held(other));
  return *this;
}

Action& Action::operator=(const Action& other) {
  if (this != &other) *this = Action(other);
  return *this;
}

bool operator==(const Action& a, const Action& b) {
  return a.index() == b.index() && kEqual[a.index()](held(a), held(b));
}

}  // namespace actions
