#pragma once
// Text helpers shared by every reader: UTF-8 checks and repair, white space,
// lines.
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::util {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view s);
// Every maximal invalid subsequence replaced by U+FFFD; valid text comes back
// unchanged (moved, not copied).
std::string repair_utf8(std::string bytes);
std::string repair_utf8(std::string_view bytes);

// Unicode's full lower-case mapping in the root locale (final sigma, İ to
// "i" and a combining dot). Invalid UTF-8 is repaired first, as repair_utf8
// does. ICU is loaded on first use of a non-ASCII text; without it only ASCII
// letters are lowered (and an error is logged once).
std::string lower_utf8(std::string_view s);
// A letter or number of any script: Unicode's Alphabetic property or a
// number category (Nd, Nl, No). Without ICU only ASCII letters and digits.
bool is_alphanumeric(char32_t cp);
// The character at s[i], i moved past it; an invalid sequence gives U+FFFD
// and is stepped over like repair_utf8 replaces it. i must be < s.size().
char32_t next_code_point(std::string_view s, size_t& i);
// cp appended in UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t cp);
// Number of characters: code points, each invalid sequence one as
// next_code_point steps over it.
size_t char_count(std::string_view s);
// ASCII letters lowered, every other byte kept.
std::string lower_ascii(std::string_view s);
// Bytes as lower-case hexadecimal, two digits each.
std::string hex_lower(const unsigned char* bytes, size_t n);
// A byte that continues a UTF-8 sequence (10xxxxxx), never starts a character.
constexpr bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length in bytes of the Unicode white-space character at s[i], or 0.
size_t space_length(std::string_view s, size_t i);
// ASCII and Unicode white space removed at both ends.
std::string_view trim_view(std::string_view s);
// The same at the start only.
std::string_view trim_start_view(std::string_view s);
std::string trim(std::string_view s);

// The lines of a text: split at "\n", a "\r" before it dropped; a final line
// break ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text);
// The words of a text: pieces between runs of white space (as trim_view
// knows it), empty pieces dropped.
std::vector<std::string_view> split_words(std::string_view text);
// The pieces between each `sep`, empty ones kept: "a\t\tb" is three fields.
std::vector<std::string_view> split_fields(std::string_view line, char sep = '\t');
// The pieces point into the text: a temporary string would leave them dangling
// (a range-for over split_lines(read_file(…)) reads freed memory).
template <class T>
concept temporary_string = std::same_as<T, std::string>;
template <temporary_string T> std::vector<std::string_view> split_lines(T&&) = delete;
template <temporary_string T> std::vector<std::string_view> split_words(T&&) = delete;
template <temporary_string T> std::vector<std::string_view> split_fields(T&&, char = '\t') = delete;

}  // namespace core::util
