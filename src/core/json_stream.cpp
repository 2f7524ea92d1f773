/*
 * Turns a sequence of begin, key, value and end calls into JSON text or a JSON tree. In the text
 * writer a stack of frames counts what each open container holds, which decides commas and line
 * breaks; output collects in one buffer that goes to the stream when it reaches the chunk size.
 * The tree writer keeps a stack of pointers to open containers instead and fills them in place.
 * Neither checks the calls, so begin and end must pair up and each object member needs its key
 * first.
 */
#include "core/json_stream.hpp"

#include <charconv>
#include <cmath>
#include <span>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/text.hpp"

namespace core::json_stream {
namespace {

using Serializer = nlohmann::detail::serializer<json>;

// What the serializer writes for the bytes below 0x20 (with '"' and '\\').
void escape_one(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(u, sizeof u);
    }
  }
}

}  // namespace

TextWriter::TextWriter(std::string& out, int indent) : buf_(&out), indent_(indent) {}

TextWriter::TextWriter(std::FILE* out, int indent) : buf_(&own_), file_(out), indent_(indent) {
  // The size check comes after an append, so the buffer overshoots the chunk; the spare 4096 bytes
  // absorb small overshoots without a reallocation.
  own_.reserve(kChunk + 4096);
}

// A write error here reaches nobody: call flush() first when the outcome matters.
TextWriter::~TextWriter() { flush(); }

bool TextWriter::flush() {
  if (!file_ || buf_->empty()) return !failed();
  // Cleared so that a short write which sets no errno is recorded as EIO, not as some earlier
  // error.
  errno = 0;
  if (std::fwrite(buf_->data(), 1, buf_->size(), file_) != buf_->size()) fail();
  // Emptied even after a failure: the unwritten rest is dropped and memory stays bounded.
  buf_->clear();
  return !failed();
}

void TextWriter::newline_indent(size_t depth) {
  buf_->push_back('\n');
  buf_->append(depth * static_cast<size_t>(indent_), ' ');
}

void TextWriter::before_value() {
  if (open_.empty()) return;
  Frame& f = open_.back();
  if (f.object) return;  // the key is written
  // The count is raised by the test itself, so the first element gets no comma and later ones do.
  if (f.count++ > 0) buf_->push_back(',');
  if (indent_ >= 0) newline_indent(open_.size());
}

void TextWriter::begin_object() {
  before_value();
  buf_->push_back('{');
  open_.push_back({true, 0});
}

void TextWriter::begin_array() {
  before_value();
  buf_->push_back('[');
  open_.push_back({false, 0});
}

void TextWriter::end_object() {
  const Frame f = open_.back();
  open_.pop_back();
  // The frame is already popped, so the bracket lines up with the parent's depth. An empty
  // container stays "{}" on one line.
  if (f.count > 0 && indent_ >= 0) newline_indent(open_.size());
  buf_->push_back('}');
  maybe_flush();
}

void TextWriter::end_array() {
  const Frame f = open_.back();
  open_.pop_back();
  if (f.count > 0 && indent_ >= 0) newline_indent(open_.size());
  buf_->push_back(']');
  maybe_flush();
}

void TextWriter::key(std::string_view k) {
  // Needs an open object, since back() on an empty stack is undefined.
  Frame& f = open_.back();
  if (f.count++ > 0) buf_->push_back(',');
  if (indent_ >= 0) newline_indent(open_.size());
  buf_->push_back('"');
  escaped(k);
  buf_->append(indent_ >= 0 ? "\": " : "\":");
}

void TextWriter::escaped(std::string_view s) {
  bool high = false;
  for (unsigned char c : s) high |= c >= 0x80;
  if (high && !core::util::is_valid_utf8(s)) {
    // The serializer's own replacement of invalid sequences, without the quotes.
    std::string whole = json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
    // Skips the quotes dump adds: a six-byte result gives the four bytes from index 1.
    buf_->append(whole, 1, whole.size() - 2);
    return;
  }
  // Start of the stretch not yet copied; plain bytes are appended in one piece when an escape or
  // the end is met.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    buf_->append(s.data() + run, i - run);
    escape_one(*buf_, c);
    run = i + 1;
  }
  buf_->append(s.data() + run, s.size() - run);
}

void TextWriter::string(std::string_view s) {
  before_value();
  buf_->push_back('"');
  escaped(s);
  buf_->push_back('"');
}

void TextWriter::boolean(bool b) {
  before_value();
  buf_->append(b ? "true" : "false");
}

void TextWriter::null() {
  before_value();
  buf_->append("null");
}

void TextWriter::signed_number(int64_t v) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters.
  char t[24];
  auto r = std::to_chars(t, t + sizeof t, v);
  buf_->append(t, static_cast<size_t>(r.ptr - t));
}

void TextWriter::unsigned_number(uint64_t v) {
  before_value();
  char t[24];
  auto r = std::to_chars(t, t + sizeof t, v);
  buf_->append(t, static_cast<size_t>(r.ptr - t));
}

void TextWriter::real(double d) {
  before_value();
  if (!std::isfinite(d)) {
    buf_->append("null");
    return;
  }
  char t[64];
  char* end = nlohmann::detail::to_chars(t, t + sizeof t, d);
  buf_->append(t, static_cast<size_t>(end - t));
}

void TextWriter::value(const json& v) {
  before_value();
  const bool pretty = indent_ >= 0;
  const unsigned step = pretty ? static_cast<unsigned>(indent_) : 0;
  // Column the value starts from: two open containers at indent 4 give 8, so its members land at
  // 12 and its closing bracket at 8.
  const unsigned at = static_cast<unsigned>(open_.size()) * step;
  if (file_) {
    // Buffered text must reach the stream before the value is written straight to it, or the
    // output would be out of order.
    flush();
    errno = 0;
    // A large whole value never sits in the buffer.
    if (!core::json_io::write_to(file_, v, pretty, step, at)) fail();
  } else {
    Serializer s(nlohmann::detail::output_adapter<char, std::string>(*buf_), ' ', json::error_handler_t::replace);
    s.dump(v, pretty, false, step, at);
  }
  maybe_flush();
}

void TextWriter::raw(std::string_view s) {
  buf_->append(s);
  maybe_flush();
}

TreeWriter::TreeWriter() = default;
TreeWriter::~TreeWriter() = default;

json& TreeWriter::place() {
  // With nothing open the value becomes the root, replacing an earlier one.
  if (open_.empty()) {
    root_ = std::make_unique<json>();
    return *root_;
  }
  json& top = *open_.back();
  if (top.is_object()) {
    auto& o = top.get_ref<json::object_t&>();
    // Keys come in ascending order: each goes at the end.
    return o.emplace_hint(o.end(), std::move(key_), nullptr)->second;
  }
  auto& a = top.get_ref<json::array_t&>();
  return a.emplace_back();
}

void TreeWriter::begin_object() {
  json& j = place();
  j = json::object();
  // The pointer stays good while the container is open: its parent array can only grow, and move
  // its elements, after this one is closed.
  open_.push_back(&j);
}
void TreeWriter::begin_array() {
  json& j = place();
  j = json::array();
  open_.push_back(&j);
}
void TreeWriter::end_object() { open_.pop_back(); }
void TreeWriter::end_array() { open_.pop_back(); }
void TreeWriter::key(std::string_view k) { key_.assign(k); }
void TreeWriter::string(std::string_view s) { place() = std::string(s); }
void TreeWriter::boolean(bool b) { place() = b; }
void TreeWriter::null() { place() = nullptr; }
void TreeWriter::real(double d) {
  if (std::isfinite(d)) place() = d;
  else place() = nullptr;  // what the text says
}
void TreeWriter::signed_number(int64_t v) { place() = v; }
void TreeWriter::unsigned_number(uint64_t v) { place() = v; }
void TreeWriter::value(const json& v) { place() = v; }

// Moves the tree out, so call it once, after the last end call.
json TreeWriter::take() { return root_ ? std::move(*root_) : json(); }

namespace {

void write_at(Writer& out, const json& v, std::span<const std::string_view> at,
              const std::function<void(Writer&)>& rows) {
  // The path is used up: the array comes from the rows callback and whatever the head holds here
  // is ignored.
  if (at.empty()) {
    out.begin_array();
    if (rows) rows(out);
    out.end_array();
    return;
  }
  // The path cannot go deeper, so the value is written as it is and the rows are not run.
  if (!v.is_object()) {
    out.value(v);
    return;
  }
  out.begin_object();
  for (const auto& [k, m] : v.get_ref<const json::object_t&>()) {
    out.key(k);
    // Each level uses up one name: for the path "a", "b" only member "a" is descended into, then
    // "b" inside it; siblings are written whole. If no member matches, the rows never run.
    if (k == at.front()) write_at(out, m, at.subspan(1), rows);
    else out.value(m);
  }
  out.end_object();
}

}  // namespace

void write(Writer& out, const Streamed& reply) {
  if (reply.at.empty()) out.value(*reply.head);
  else write_at(out, *reply.head, reply.at, reply.rows);
}

json to_value(const Streamed& reply) {
  TreeWriter t;
  write(t, reply);
  return t.take();
}

}  // namespace core::json_stream
