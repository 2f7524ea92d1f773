#include "modules/storage/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/storage/usage.hpp"

namespace storage {
namespace {
using modules::adapt;
using modules::Windows;

constexpr modules::QueryRow kRows[] = {
    {"storage.usage", adapt<&storage::usage>(), Windows::yes},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace storage
