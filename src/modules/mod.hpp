#pragma once
// The query registry's public face: the reply envelope builders, argument
// reading and the size helpers. The dispatcher is in app/query_table.hpp.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace modules {

using core::AppError;
using core::AppResult;
using core::json;

// Envelope builders; they live in core so every layer can answer with them.
using core::envelope::avail;
using core::envelope::Envelope;
using core::envelope::missing;
using core::envelope::ok;
using core::envelope::Status;

// Argument readers; only an object carries arguments.
const json* member(const json& args, std::string_view k);  // null when absent
// Required text: "missing argument '{k}'" when absent or not a text.
AppResult<std::string> text(const json& args, std::string_view k);
// The text when present, otherwise nothing.
std::optional<std::string> optional_text(const json& args, std::string_view k);
// A non-negative integer written without fraction or exponent; nothing when
// absent or null. Any other value (text, fraction, negative, too large) is
// refused, naming the argument.
AppResult<std::optional<uint64_t>> optional_unsigned(const json& args, std::string_view k);
// As optional_unsigned, with d when absent or null.
AppResult<uint64_t> unsigned_or(const json& args, std::string_view k, uint64_t d);
// As unsigned_or, and a value above 4294967295 is refused as out of range.
AppResult<uint32_t> unsigned32_or(const json& args, std::string_view k, uint32_t d);
// True only for the JSON boolean true.
bool flag(const json& args, std::string_view k);

// Sizes.
std::string fmt_bytes(uint64_t b);
uint64_t dir_size(const std::filesystem::path& p);
// The walk stops once the total passes stop_above: a caller that only asks
// whether a tree fits need not walk all of it.
uint64_t dir_size_fast(const std::filesystem::path& p, uint64_t stop_above = UINT64_MAX);

}  // namespace modules
