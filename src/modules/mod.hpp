#pragma once
// The query registry: reply envelope, argument reading, the query table and
// the dispatcher every front door calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace modules {

using core::AppError;
using core::AppResult;
using core::json;

// Envelope builders.
json ok(json data);
json avail(std::string_view status, std::string_view reason, json data);
json missing(std::string_view tool);

// Argument readers; only an object carries arguments.
const json* member(const json& args, std::string_view k);  // null when absent
AppResult<std::string> s(const json& args, std::string_view k);
std::optional<std::string> so(const json& args, std::string_view k);
uint64_t u(const json& args, std::string_view k, uint64_t d);
bool b(const json& args, std::string_view k);

// Sizes.
std::string fmt_bytes(uint64_t b);
uint64_t dir_size(const std::filesystem::path& p);
uint64_t dir_size_fast(const std::filesystem::path& p);

// ---- query table ----
enum class ArgKind : uint8_t {
  Text,          // required text
  TextDefault,   // text with a default
  TextOptional,  // absent passed on as absent
  Unsigned,      // 64-bit with a default
  Unsigned32,    // read as 64-bit, low 32 bits kept
  Bool,
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  std::string_view text_default{};
  uint64_t uint_default = 0;
};

// The values read for one call, in the row's argument order.
class Args {
 public:
  struct Value {
    std::optional<std::string> text;
    uint64_t num = 0;
    bool flag = false;
  };
  Args(std::vector<Value> v, const json& whole) : v_(std::move(v)), whole_(whole) {}
  const std::string& s(size_t i) const { return *v_.at(i).text; }
  const std::optional<std::string>& so(size_t i) const { return v_.at(i).text; }
  uint64_t u(size_t i) const { return v_.at(i).num; }
  uint32_t u32(size_t i) const { return static_cast<uint32_t>(v_.at(i).num); }
  bool b(size_t i) const { return v_.at(i).flag; }
  // The whole arguments value, for the handlers that read their own fields.
  const json& whole() const { return whole_; }

 private:
  std::vector<Value> v_;
  const json& whole_;
};

using Handler = AppResult<json> (*)(const Args&);

enum Flags : uint8_t {
  kEnvelope = 0,
  kWrapped = 1,    // the handler's bare answer is wrapped with ok()
  kMayFail = 2,    // the handler can return an error
  kWhole = 4,      // the handler also receives the whole arguments value
  kWindows = 8,    // answered by the Windows build
};

struct QueryRow {
  std::string_view name;
  std::vector<ArgSpec> args;
  uint8_t flags;
  Handler handler;
};

const std::vector<QueryRow>& table();
const QueryRow* find_row(std::string_view name);

// The one dispatcher: exact name match, arguments read before the handler runs.
AppResult<json> query(std::string_view name, const json& args);
// The part of `query` after the name was matched: reads the row's arguments,
// calls its handler and wraps a bare answer.
AppResult<json> call_row(const QueryRow& row, const json& args);

}  // namespace modules
