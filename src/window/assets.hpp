#pragma once
// The embedded front end: every file of its build, Brotli-compressed, served
// by path to the two windows under the app's own origin.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace window::assets {

struct AssetEntry {
  std::string_view path;  // begins with "/"
  std::string_view data;  // Brotli-compressed bytes
  uint64_t size = 0;      // bytes once decoded
};

struct AssetTable {
  std::vector<AssetEntry> entries;            // sorted by path
  std::vector<std::string> script_hashes;     // "'sha256-…'", one per script, sorted
  const AssetEntry* find(std::string_view path) const;
};

// The table compiled into the program (generated at build time).
const AssetTable& embedded();

// By extension; a bare MIME type, as the web view wants it in a header.
std::string_view content_type(std::string_view path);

// The file's bytes; an error when the stored data is damaged.
core::AppResult<std::string> decode(const AssetEntry& entry);

// Compression of a whole file, for tables built at run time (tests, probes).
std::string encode(std::string_view bytes);

// The page-policy source for a script: "'sha256-" + Base64 digest + "'".
std::string script_hash(std::string_view bytes);

// A table built at run time from a folder (test probes); owns its bytes.
// The compressed files lie in a read-only mapping of a memory file: as in
// the program, whose table lies in its own file, a file's pages count in
// the process's memory only once it has been served.
struct OwnedTable {
  AssetTable table;
  std::vector<std::unique_ptr<std::string>> storage;
  const char* mapped = nullptr;
  size_t mapped_size = 0;
  OwnedTable() = default;
  OwnedTable(const OwnedTable&) = delete;
  OwnedTable& operator=(const OwnedTable&) = delete;
  ~OwnedTable();
};
std::unique_ptr<OwnedTable> table_from_folder(const std::filesystem::path& root);

// The entry a request path resolves to: the path, then the path with ".html",
// then with "/index.html", then "/index.html". Null only when the table has no
// entry document. `fallback` tells whether the last step was taken.
const AssetEntry* resolve(const AssetTable& table, std::string_view request_path, bool* fallback = nullptr);

// The text placed in a document's style element where a fresh nonce belongs.
inline constexpr std::string_view kStyleNoncePlaceholder = "__ZORQ_STYLE_NONCE__";

// One directive of the page policy and its sources, in order.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
std::string csp_text(const std::vector<CspDirective>& policy);

// What the shell answers for one request.
struct Served {
  std::string path;  // the entry served
  std::string body;
  std::string_view content_type;
  std::optional<std::string> csp;  // documents only
  bool fallback = false;
};

// Resolves and decodes a request. HTML documents get the policy with every
// script hash added to script-src and, where the style-nonce placeholder
// stands, a fresh nonce in the document and in style-src.
core::AppResult<Served> serve(const AssetTable& table, std::string_view request_path,
                              const std::vector<CspDirective>& policy);

// 128 random bits, Base64.
std::string fresh_nonce();

}  // namespace window::assets
