#include <gtest/gtest.h>

#include <string>

#include "core/util/sha256.hpp"

#if defined(__x86_64__)
// What libcrypto's assembly reads to pick its code path; absent when the
// library is linked as a shared one, which does not export it.
extern "C" unsigned int OPENSSL_ia32cap_P[4] __attribute__((weak));
#endif

namespace {

TEST(Sha256, PublishedVectorsWholeAndInUnevenPieces) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding needs a second block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(core::util::sha256_hex(c.input), c.digest);
    // Pieces of 1, 2, 3 ... bytes: updates that straddle block edges.
    core::util::Sha256 h;
    size_t at = 0;
    for (size_t step = 1; at < c.input.size(); ++step) {
      size_t n = std::min(step, c.input.size() - at);
      h.update(c.input.data() + at, n);
      at += n;
    }
    EXPECT_EQ(h.finish_hex(), c.digest);
  }
}

// The program skips libcrypto's probe of the processor at its start; a
// digest must still run the assembly's fast path, not its plainest one.
TEST(Sha256, FirstDigestHasAskedTheProcessor) {
#if defined(__x86_64__)
  if (OPENSSL_ia32cap_P == nullptr) GTEST_SKIP() << "libcrypto is linked as a shared library";
  core::util::sha256_hex("abc");
  EXPECT_NE(OPENSSL_ia32cap_P[0], 0u);
#else
  GTEST_SKIP() << "x86-64 only";
#endif
}

}  // namespace
