// Build step: compresses every file of the front end with Brotli into one blob
// and writes the C++ table that maps each path to its bytes in the blob, with
// the SHA-256 hash of every script for the page policy.
//
//   zorq-embed-assets SOURCE_DIR PUBLIC_DIR OUT_CPP OUT_BIN
//
// Each file of PUBLIC_DIR (the splash page, the page bridge script) that
// SOURCE_DIR lacks is embedded at the root, so they exist before the first
// front-end build too.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

struct Item {
  std::string path;  // "/assets/index-x.js"
  std::string bytes;
  std::string packed;
  size_t offset = 0;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string compress(const std::string& in, const std::string& path) {
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  if (ends_with(path, ".woff") || ends_with(path, ".woff2")) mode = BROTLI_MODE_FONT;
  else if (ends_with(path, ".js") || ends_with(path, ".css") || ends_with(path, ".html") ||
           ends_with(path, ".svg") || ends_with(path, ".json"))
    mode = BROTLI_MODE_TEXT;
  size_t out_size = BrotliEncoderMaxCompressedSize(in.size());
  if (out_size == 0) out_size = in.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed for " + path);
  out.resize(out_size);
  return out;
}

std::string sha256(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string base64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string hex(const std::string& raw) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// A C++ string literal that holds any bytes.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == ' ' || c == '@' || c == '+' ||
        c == '=' || c == '\'')
      out += static_cast<char>(c);
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_if_changed(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    try {
      if (read_all(p) == content) return;
    } catch (...) {
    }
  }
  fs::create_directories(p.parent_path());
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 5) {
    std::cerr << "usage: zorq-embed-assets SOURCE_DIR PUBLIC_DIR OUT_CPP OUT_BIN\n";
    return 2;
  }
  fs::path root = argv[1], public_dir = argv[2], out_cpp = argv[3], out_bin = argv[4];

  std::vector<Item> items;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), root).generic_string();
    items.push_back({"/" + rel, read_all(it->path()), {}, 0});
  }
  for (const auto& e : fs::directory_iterator(public_dir)) {
    if (!e.is_regular_file()) continue;
    std::string path = "/" + e.path().filename().string();
    bool has = std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.path == path; });
    if (!has) items.push_back({path, read_all(e.path()), {}, 0});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });

  std::string blob;
  std::vector<std::string> hashes;
  for (auto& i : items) {
    i.packed = compress(i.bytes, i.path);
    i.offset = blob.size();
    blob += i.packed;
    if (ends_with(i.path, ".js") || ends_with(i.path, ".mjs"))
      hashes.push_back("'sha256-" + base64(sha256(i.bytes)) + "'");
  }
  std::sort(hashes.begin(), hashes.end());

  std::string abs_bin = fs::absolute(out_bin).string();
  std::string incbin;
  for (char c : abs_bin) {
    if (c == '"' || c == '\\') incbin += '\\';
    incbin += c;
  }

  std::ostringstream cpp;
  cpp << "// Generated by zorq-embed-assets; do not edit.\n"
      << "// blob sha256 " << hex(sha256(blob)) << "\n"
      << "#include <cstddef>\n#include \"window/assets.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \"zorq_assets_blob:\\n\"\n"
      << "        \".incbin \\\"" << incbin << "\\\"\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".previous\\n\");\n"
      << "extern \"C\" const char zorq_assets_blob[] __asm__(\"zorq_assets_blob\");\n\n"
      << "namespace window::assets {\nnamespace {\n"
      << "struct Row { const char* path; size_t offset, packed, size; };\n"
      << "const Row kRows[] = {\n";
  for (const auto& i : items)
    cpp << "  {" << literal(i.path) << ", " << i.offset << "u, " << i.packed.size() << "u, " << i.bytes.size()
        << "u},\n";
  cpp << "};\nconst char* const kHashes[] = {\n";
  for (const auto& h : hashes) cpp << "  " << literal(h) << ",\n";
  cpp << "  nullptr,\n};\n}  // namespace\n\n"
      << "const AssetTable& embedded() {\n"
      << "  static const AssetTable table = [] {\n"
      << "    AssetTable t;\n"
      << "    for (const Row& r : kRows)\n"
      << "      t.entries.push_back({r.path, std::string_view(zorq_assets_blob + r.offset, r.packed), r.size});\n"
      << "    for (const char* const* h = kHashes; *h; ++h) t.script_hashes.emplace_back(*h);\n"
      << "    return t;\n"
      << "  }();\n"
      << "  return table;\n}\n\n}  // namespace window::assets\n";

  write_if_changed(out_bin, blob);
  write_if_changed(out_cpp, cpp.str());
  // The build system compares time stamps: touch both even when unchanged.
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(out_bin, now);
  fs::last_write_time(out_cpp, now);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "zorq-embed-assets: " << e.what() << "\n";
  return 1;
}
