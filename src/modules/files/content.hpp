#pragma once
// Reading one file's content for the browser: checksums, comparison and
// preview, with private keys and credential stores kept out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace files {

// Whether a path names a private key or credential store, from its text
// alone (no disk access).
bool is_key_file(std::string_view path);
// is_key_file of the path as given or as the file system resolves it now
// (links followed), so a link to a key is a key too.
bool is_key_path(std::string_view path);

// Why a reader of the files queries refuses the kernel's views and devices.
std::string_view kernel_files_refusal();

// "files.checksum": one regular file with sha256sum, sha1sum, md5sum,
// sha512sum or b2sum.
core::Envelope checksum(const core::Host& host, std::string_view path, std::string_view algo);
// "files.compare": SHA-256 of both, and diff -u when they differ.
core::Envelope compare(const core::Host& host, std::string_view a, std::string_view b);
// "files.preview": a folder, an inline picture, text or a hex dump.
core::Envelope preview(const core::Host& host, std::string_view path);

// Text or binary for a preview chunk: a zero byte is binary; valid UTF-8 is
// text; otherwise more than ten replacement characters is binary.
bool looks_binary(std::string_view chunk);
// Two lower-case hex digits per byte, one blank between.
std::string hex_dump(std::string_view bytes);
// Standard Base64 with "=" padding, no line breaks.
std::string base64(std::string_view bytes);
// The media type previewed inline for an extension, or nothing.
std::optional<std::string> image_type(std::string_view ext);

}  // namespace files
