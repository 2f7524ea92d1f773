/*
 * Turns a case folder's routes.json into the table a FakeEngine is built with: each key is a
 * request line, each value becomes one Answer, and a payload kept in a file is read from the same
 * folder.
 */
#include "fake_engine.hpp"

#include <nlohmann/json.hpp>

namespace zorq_test {

std::map<std::string, FakeEngine::Answer> FakeEngine::load_case(const std::filesystem::path& dir) {
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::map<std::string, Answer> routes;
  const auto table = nlohmann::json::parse(slurp(dir / "routes.json"));
  for (const auto& [line, r] : table.items()) {
    Answer a;
    a.status = r.value("status", 200);
    // The first of frames, file, text and body that is present supplies the payload; with none of
    // them it stays empty.
    if (r.contains("frames")) {
      for (const auto& f : r["frames"]) {
        // A pair [1, "hi"] becomes the bytes 1 0 0 0 0 0 0 2, then hi.
        const std::string text = f[1].get<std::string>();
        a.body += frame_header(f[0].get<uint8_t>(), static_cast<uint32_t>(text.size())) + text;
      }
    } else if (r.contains("file")) {
      a.body = slurp(dir / r["file"].get<std::string>());
    } else if (r.contains("text")) {
      a.body = r["text"].get<std::string>();
    } else if (r.contains("body")) {
      a.body = r["body"].dump();
    }
    const std::string framing = r.value("framing", "length");
    a.framing = framing == "chunked" ? Framing::chunked : framing == "close" ? Framing::close : Framing::length;
    if (r.contains("headers"))
      for (const auto& [k, v] : r["headers"].items()) a.headers.emplace_back(k, v.get<std::string>());
    a.never = r.value("hang", false);
    a.delay_ms = r.value("delay_ms", 0);
    routes[line] = std::move(a);
  }
  return routes;
}

}  // namespace zorq_test
