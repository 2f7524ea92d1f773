/*
 * Keeps web files as brotli-compressed table entries and answers page requests from them.
 * table_from_folder builds such a table by sorting the files, hashing the scripts and compressing
 * everything into one block. serve resolves a request path to an entry, unpacks it and, for HTML,
 * fills in a style nonce and writes the matching content security policy. Lookup is a binary
 * search, so entries must be sorted by path. Entries are views, so an OwnedTable has to outlive
 * any use of its table.
 */
#include "window/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include "core/util/descriptors.hpp"

namespace window::assets {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // lower_bound stops at the first path not below the wanted one, which may be a different path or
  // the end; hence the equality test.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  return it != entries.end() && it->path == path ? &*it : nullptr;
}

// Matching is case-sensitive and includes the dot, so "/a.mjs" does not match ".js". The views
// point at literals and never expire.
std::string_view content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},          {".woff2", "font/woff2"},    {".woff", "font/woff"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},       {".ico", "image/x-icon"},
      {".json", "application/json"}, {".txt", "text/plain"},      {".webp", "image/webp"},
  };
  for (const auto& [ext, type] : kTypes)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

core::AppResult<std::string> decode(const AssetEntry& entry) {
  // The entry's recorded plain size fixes the buffer, so longer data fails to decode and shorter
  // data is caught by the size comparison.
  std::string out(entry.size, '\0');
  size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(entry.data.size(), reinterpret_cast<const uint8_t*>(entry.data.data()),
                                    &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.size)
    return core::AppError::make(core::ErrorCode::Internal, "embedded asset is damaged")
        .with_detail(std::string(entry.path));
  return out;
}

std::string encode(std::string_view bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // Brotli returns 0 when its bound would overflow; a rough allowance is used then.
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  // size goes in as the buffer's capacity and comes back as the length written, which the resize
  // below relies on. Failure gives an empty string.
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

namespace {
std::string base64(const unsigned char* raw, size_t size) {
  gchar* text = g_base64_encode(raw, size);
  std::string out(text);
  g_free(text);
  return out;
}
}  // namespace

// GLib's digest and the kernel's random source rather than OpenSSL: the
// window process already has GLib, while OpenSSL's start-up alone touched
// about 2.5 MiB of the window's memory for one nonce per page.
std::string script_hash(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 md[32];
  gsize len = sizeof md;
  g_checksum_get_digest(sum, md, &len);
  g_checksum_free(sum);
  // The single quotes are part of the policy's source syntax. The 32 digest bytes make 44 base64
  // characters.
  return "'sha256-" + base64(md, len) + "'";
}

OwnedTable::~OwnedTable() {
  // mapped stays null for a table whose bytes live in the heap, and there is nothing to unmap
  // then.
  if (mapped) munmap(const_cast<char*>(mapped), mapped_size);
}

namespace {
// The bytes in a read-only mapping of a fresh memory file; null if the
// system refuses one (the caller keeps them in the heap then).
const char* map_read_only(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  int fd = memfd_create("zorq-assets", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // The mapping is made only after every byte was written.
  void* m = core::util::write_all(fd, bytes) == 0 ? mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  // The mapping keeps the memory file alive, so the descriptor is no longer needed.
  close(fd);
  return m == MAP_FAILED ? nullptr : static_cast<const char*>(m);
}
}  // namespace

std::unique_ptr<OwnedTable> table_from_folder(const std::filesystem::path& root) {
  auto out = std::make_unique<OwnedTable>();
  std::vector<std::pair<std::string, std::string>> files;
  // A root that does not exist throws here, whereas a file that cannot be read is merely left out.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    auto bytes = core::util::read_file(e.path());
    if (!bytes) continue;
    // The key is the path below root with a leading slash: js/a.js under root becomes "/js/a.js",
    // the form resolve looks up.
    files.emplace_back("/" + std::filesystem::relative(e.path(), root).generic_string(), std::move(*bytes));
  }
  // Gives entries the path order that AssetTable::find depends on.
  std::sort(files.begin(), files.end());
  std::string all;
  std::vector<std::pair<size_t, size_t>> spans;  // of each file's compressed bytes in `all`
  for (auto& [path, bytes] : files) {
    // Hashed before compression, because the browser checks the script's plain bytes.
    if (path.ends_with(".js") || path.ends_with(".mjs")) out->table.script_hashes.push_back(script_hash(bytes));
    std::string packed = encode(bytes);
    // Offsets rather than pointers, since all may move as it grows. Packed sizes of 100 and 40
    // give {0, 100} and {100, 40}.
    spans.emplace_back(all.size(), packed.size());
    all += packed;
  }
  const char* base = map_read_only(all);
  if (base) {
    out->mapped = base;
    out->mapped_size = all.size();
  } else {
    // storage holds each string behind its own pointer, so base and the path views stay valid when
    // the vector grows below.
    base = out->storage.emplace_back(std::make_unique<std::string>(std::move(all))).get()->data();
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string* p = out->storage.emplace_back(std::make_unique<std::string>(files[i].first)).get();
    // The last value is the uncompressed size, which decode needs.
    out->table.entries.push_back({*p, std::string_view(base + spans[i].first, spans[i].second), files[i].second.size()});
  }
  std::sort(out->table.script_hashes.begin(), out->table.script_hashes.end());
  return out;
}

// Tries the exact path, then ".html", then the folder's index: "/docs" looks for "/docs",
// "/docs.html" and "/docs/index.html". If none exists, "/index.html" is returned with fallback
// set, and the result is null only when that is absent too.
const AssetEntry* resolve(const AssetTable& table, std::string_view request_path, bool* fallback) {
  if (fallback) *fallback = false;
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (const auto* e = table.find(path)) return e;
  if (const auto* e = table.find(path + ".html")) return e;
  std::string dir = path.back() == '/' ? path + "index.html" : path + "/index.html";
  if (const auto* e = table.find(dir)) return e;
  if (fallback) *fallback = true;
  return table.find("/index.html");
}

// Directives are joined by "; " and sources by blanks, as in "script-src 'self'; img-src data:". A
// directive without sources is written as its name alone.
std::string csp_text(const std::vector<CspDirective>& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

std::string fresh_nonce() {
  unsigned char raw[16];
  // Up to 256 bytes come whole once the pool is ready; wait for it rather
  // than take weaker bytes.
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    // Never serve a predictable nonce: fail closed with one no page can match.
    return "unavailable";
  }
  // Sixteen bytes become 24 base64 characters, padding included.
  return base64(raw, sizeof raw);
}

core::AppResult<Served> serve(const AssetTable& table, std::string_view request_path,
                              const std::vector<CspDirective>& policy) {
  bool fallback = false;
  const AssetEntry* entry = resolve(table, request_path, &fallback);
  if (!entry)
    return core::AppError::make(core::ErrorCode::NotFound, "no such asset").with_detail(std::string(request_path));
  auto body = decode(*entry);
  if (!body) return std::move(body).error();
  Served s;
  s.path = std::string(entry->path);
  s.body = std::move(body).value();
  s.content_type = content_type(entry->path);
  s.fallback = fallback;
  if (s.content_type == "text/html") {
    // Works on a copy, so this page's nonce and hashes do not pile up in the caller's policy.
    std::vector<CspDirective> p = policy;
    std::optional<std::string> nonce;
    if (s.body.find(kStyleNoncePlaceholder) != std::string::npos) {
      // One nonce serves all placeholders in the page, and the style-src source below must carry
      // the same one.
      nonce = fresh_nonce();
      for (size_t at = 0; (at = s.body.find(kStyleNoncePlaceholder, at)) != std::string::npos;) {
        s.body.replace(at, kStyleNoncePlaceholder.size(), *nonce);
        // Steps past the inserted text so that the search never looks inside it.
        at += nonce->size();
      }
    }
    for (auto& d : p) {
      if (d.name == "script-src")
        d.sources.insert(d.sources.end(), table.script_hashes.begin(), table.script_hashes.end());
      else if (d.name == "style-src" && nonce)
        d.sources.push_back("'nonce-" + *nonce + "'");
    }
    // Set for HTML only; directives absent from the policy are not added, so hashes and nonce need
    // script-src and style-src to be there.
    s.csp = csp_text(p);
  }
  return s;
}

}  // namespace window::assets
