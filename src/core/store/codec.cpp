#include "core/store/codec.hpp"

#include <unordered_set>

namespace core::store::codec {
namespace {

struct Repeated {
  std::string key;
};

struct Frame {
  bool object = false;
  bool repeat_ok = false;
  std::unordered_set<std::string> keys;
  std::string last_key;
};

}  // namespace

// The same strict reading as core::json_io::parse, with one member of the
// top-level object allowed to repeat names inside its own object.
AppResult<json> parse_text(std::string_view text, std::string_view repeat_ok) {
  if (repeat_ok.empty()) return json_io::parse(text);
  std::vector<Frame> stack;
  auto cb = [&](int /*depth*/, json::parse_event_t ev, json& parsed) {
    using E = json::parse_event_t;
    switch (ev) {
      case E::object_start: {
        Frame f;
        f.object = true;
        f.repeat_ok = stack.size() == 1 && stack[0].object && stack[0].last_key == repeat_ok;
        stack.push_back(std::move(f));
        break;
      }
      case E::array_start:
        stack.push_back(Frame{});
        break;
      case E::object_end:
      case E::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case E::key: {
        if (stack.empty()) break;
        auto& f = stack.back();
        const auto& k = parsed.get_ref<const std::string&>();
        if (!f.keys.insert(k).second && !f.repeat_ok) throw Repeated{k};
        f.last_key = k;
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Repeated& d) {
    return AppError::from_json(fmt::format("duplicate field `{}`", d.key));
  } catch (const json::exception& e) {
    return AppError::from_json(e.what());
  }
}

}  // namespace core::store::codec
