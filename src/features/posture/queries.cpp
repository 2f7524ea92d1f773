/*
 * Ties the score and overview functions to their query names as reads without arguments, in a
 * static table the returned span points at.
 */
#include "features/posture/queries.hpp"

#include <nlohmann/json.hpp>

#include "features/posture/overview.hpp"
#include "features/posture/score.hpp"
#include "modules/row.hpp"

namespace posture {
namespace {
using modules::adapt;
using modules::Api;

constexpr modules::QueryRow kRows[] = {
    {"security.score", adapt<&score>(), Api::read},
    {"security.overview", adapt<&overview>(), Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace posture
