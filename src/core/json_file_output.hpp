#pragma once
// The JSON library's serializer writing through stdio's buffer (its own
// adapters write to a string or an ostream). Include after the full JSON header.
#include <cstdio>

#include <nlohmann/json.hpp>

namespace core {

class JsonFileOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit JsonFileOutput(std::FILE* f) : f_(f) {}
  void write_character(char c) override {
    if (std::fputc(c, f_) == EOF) failed_ = true;
  }
  void write_characters(const char* s, std::size_t n) override {
    if (std::fwrite(s, 1, n, f_) != n) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  std::FILE* f_;
  bool failed_ = false;
};

}  // namespace core
