// The SHA256_* functions are deprecated in favour of EVP, which is the layer
// this file exists to avoid.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/util/sha256.hpp"

#include <openssl/sha.h>

#include "core/util/text.hpp"

#ifdef ZORQ_CRYPTO_WRAPPED
// libcrypto's static archive asks the processor what it offers from the
// program's _init, at every start; in a virtual machine each CPUID traps to
// the hypervisor, tens of microseconds together. The link sends that call
// here (--wrap) and the first digest makes it.
extern "C" {
void __real_OPENSSL_cpuid_setup();
void __wrap_OPENSSL_cpuid_setup() {}
}
#endif

namespace core::util {

static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 8);

namespace {
SHA256_CTX* as_ctx(unsigned char* p) { return reinterpret_cast<SHA256_CTX*>(p); }
}  // namespace

Sha256::Sha256() {
#ifdef ZORQ_CRYPTO_WRAPPED
  // Without it the assembly runs its plainest path, several times slower.
  static const bool asked = [] {
    __real_OPENSSL_cpuid_setup();
    return true;
  }();
  (void)asked;
#endif
  SHA256_Init(as_ctx(ctx_));
}

void Sha256::update(const void* data, size_t n) { SHA256_Update(as_ctx(ctx_), data, n); }

std::array<unsigned char, 32> Sha256::finish() {
  std::array<unsigned char, 32> md{};
  SHA256_Final(md.data(), as_ctx(ctx_));
  return md;
}

std::string Sha256::finish_hex() {
  auto md = finish();
  return hex_lower(md.data(), md.size());
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.finish_hex();
}

}  // namespace core::util
