#pragma once
// Writing a reply as it is produced. A handler with one large array (a
// folder of 300,000 entries, the process table) describes its rows to a
// Writer instead of building a JSON value per row: the text writer puts out
// exactly the bytes nlohmann's dump would for the same value (layout, key
// order as given, number format, escaping, invalid UTF-8 replaced), and the
// tree writer builds that value for callers that want one.
#include <cerrno>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_box.hpp"
#include "core/json_fwd.hpp"

namespace core::json_stream {

class Writer {
 public:
  virtual ~Writer() = default;

  // Members of an object go in ascending byte order of their keys, as the
  // JSON type keeps them; the text writer writes them as given.
  virtual void begin_object() = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void key(std::string_view k) = 0;

  virtual void string(std::string_view s) = 0;
  virtual void boolean(bool b) = 0;
  virtual void null() = 0;
  // Not finite: null, as the JSON type writes it (and the tree holds).
  virtual void real(double d) = 0;
  // A whole value at this place.
  virtual void value(const json& v) = 0;

  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void number(T v) {
    if constexpr (std::is_signed_v<T>) signed_number(static_cast<int64_t>(v));
    else unsigned_number(static_cast<uint64_t>(v));
  }

  // key(k) then the value.
  template <class T>
  void member(std::string_view k, const T& v) {
    key(k);
    put(v);
  }

 protected:
  virtual void signed_number(int64_t v) = 0;
  virtual void unsigned_number(uint64_t v) = 0;

 private:
  void put(bool b) { boolean(b); }
  void put(std::nullptr_t) { null(); }
  void put(std::string_view s) { string(s); }
  void put(const std::string& s) { string(s); }
  void put(const char* s) { string(s); }
  void put(double d) { real(d); }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void put(T v) { number(v); }
};

// JSON text, into a string or a stdio stream (in chunks of kChunk bytes).
class TextWriter final : public Writer {
 public:
  static constexpr size_t kChunk = 1 << 16;
  // indent < 0: compact, as dump(-1); otherwise as dump(indent).
  explicit TextWriter(std::string& out, int indent = -1);
  explicit TextWriter(std::FILE* out, int indent = -1);
  ~TextWriter() override;

  void begin_object() override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void key(std::string_view k) override;
  void string(std::string_view s) override;
  void boolean(bool b) override;
  void null() override;
  void real(double d) override;
  void value(const json& v) override;

  // Text put out as it is, between values (a final newline).
  void raw(std::string_view s);
  // Hands what is buffered to the stream; false once any write failed.
  // Nothing to do for a string.
  bool flush();
  bool failed() const { return error_ != 0; }
  // The errno of the first failed write (EIO when the stream set none); 0.
  int error() const { return error_; }

 protected:
  void signed_number(int64_t v) override;
  void unsigned_number(uint64_t v) override;

 private:
  struct Frame {
    bool object;
    size_t count;
  };
  void before_value();
  void newline_indent(size_t depth);
  void escaped(std::string_view s);
  void maybe_flush() {
    if (file_ && buf_->size() >= kChunk) flush();
  }

  std::string own_;
  std::string* buf_;
  std::FILE* file_ = nullptr;
  int indent_;
  int error_ = 0;
  void fail() {
    if (!error_) error_ = errno ? errno : EIO;
  }
  std::vector<Frame> open_;
};

// The value itself.
class TreeWriter final : public Writer {
 public:
  TreeWriter();
  ~TreeWriter() override;
  void begin_object() override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void key(std::string_view k) override;
  void string(std::string_view s) override;
  void boolean(bool b) override;
  void null() override;
  void real(double d) override;
  void value(const json& v) override;
  // The value written (null when nothing was).
  json take();

 protected:
  void signed_number(int64_t v) override;
  void unsigned_number(uint64_t v) override;

 private:
  json& place();
  std::unique_ptr<json> root_;
  std::vector<json*> open_;
  std::string key_;
};

// A reply with one array written row by row: `head` is the whole reply with
// that array left empty at the member path `at`; `rows` writes its elements
// (each a whole value). With `at` empty the head is the reply as it is.
struct Streamed {
  JsonBox head;
  std::vector<std::string_view> at;
  std::function<void(Writer&)> rows;
};

void write(Writer& out, const Streamed& reply);
json to_value(const Streamed& reply);

}  // namespace core::json_stream
