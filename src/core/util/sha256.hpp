#pragma once
// SHA-256 for digests of keys, plugins, inventories and duplicate files.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace core::util {

// libcrypto's plain digest functions (the same assembly the EVP layer picks),
// without the EVP layer itself: that brings the providers and about 300 KB
// of pointer tables which the loader relocates at every start of the program.
class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t n);
  // The digest; the object is spent afterwards.
  std::array<unsigned char, 32> finish();
  std::string finish_hex();

 private:
  alignas(8) unsigned char ctx_[112];
};

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace core::util
