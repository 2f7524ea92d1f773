#include "modules/logs/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/logs/journal.hpp"
#include "modules/row.hpp"

namespace logs {
namespace {
using modules::adapt;
using modules::Windows;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"logs.query", adapt<&logs::query>(arg::whole()), Windows::no},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace logs
