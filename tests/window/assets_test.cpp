// The embedded front end: the table built at compile time against the folder
// it was built from, resolution, content types and the page policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "window/assets.hpp"
#include "window/context.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace window::assets;

namespace {

const std::vector<CspDirective>& policy() {
  static const auto ctx = window::build_context(embedded());
  return ctx.csp;
}

std::string directive(const std::string& csp, const std::string& name) {
  size_t at = csp.find(name + " ");
  if (at == std::string::npos) return {};
  size_t end = csp.find(';', at);
  return csp.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every file of the folder the build embedded, by request path.
std::map<std::string, fs::path> source_files() {
  std::map<std::string, fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(ZORQ_ASSETS_SOURCE_DIR))
    if (e.is_regular_file()) out["/" + fs::relative(e.path(), ZORQ_ASSETS_SOURCE_DIR).generic_string()] = e.path();
  for (const auto& e : fs::directory_iterator(ZORQ_PUBLIC_DIR)) {
    std::string path = "/" + e.path().filename().string();
    if (e.is_regular_file() && !out.count(path)) out[path] = e.path();
  }
  return out;
}

}  // namespace

TEST(EmbeddedAssets, EveryBuiltFileIsServedByteIdentical) {
  auto files = source_files();
  const auto& table = embedded();
  ASSERT_EQ(table.entries.size(), files.size());
  for (const auto& [path, file] : files) {
    const AssetEntry* e = table.find(path);
    ASSERT_NE(e, nullptr) << path;
    auto bytes = decode(*e);
    ASSERT_TRUE(bytes) << path;
    EXPECT_TRUE(*bytes == zorq_test::read_file(file)) << path;
    // Documents are rewritten (nonce) when served; everything else goes out as built.
    if (content_type(path) != "text/html") {
      auto served = serve(table, path, policy());
      ASSERT_TRUE(served) << path;
      EXPECT_EQ(served->path, path);
      EXPECT_TRUE(served->body == *bytes) << path;
    }
  }
}

TEST(EmbeddedAssets, OneHashPerScriptAndNoneLeftOver) {
  std::multiset<std::string> expected;
  for (const auto& [path, file] : source_files())
    if (path.ends_with(".js")) expected.insert(script_hash(zorq_test::read_file(file)));
  const auto& hashes = embedded().script_hashes;
  EXPECT_EQ(std::multiset<std::string>(hashes.begin(), hashes.end()), expected);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u) << h;

  auto served = serve(embedded(), "/index.html", policy());
  ASSERT_TRUE(served);
  ASSERT_TRUE(served->csp);
  std::string script_src = directive(*served->csp, "script-src");
  for (const auto& h : hashes) EXPECT_NE(script_src.find(h), std::string::npos) << h;
  // No 'unsafe-inline' for scripts: an inline script added to a page cannot run.
  EXPECT_EQ(script_src.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(script_src.find("unsafe-eval"), std::string::npos);
}
