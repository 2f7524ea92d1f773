#include "core/util/redact.hpp"

#include <algorithm>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"

namespace core::util {
namespace {

// Every pattern here is written so that no input makes matching slower than
// linear: possessive runs, anchoring by look-behind instead of retrying each
// start, and the key block and the name=value step driven by hand. A match
// that ran into the engine's limits would silently leave a secret in place.

const Regex& pem_begin() {
  static const Regex re("-----BEGIN [A-Z ]*PRIVATE KEY-----");
  return re;
}
const Regex& pem_end() {
  static const Regex re("-----END [A-Z ]*PRIVATE KEY-----");
  return re;
}

// The match starts where the scheme's run of characters starts, so that a
// long run is scanned once; group 1 keeps any digits or signs in front of the
// first lower-case letter, which is where the scheme really begins.
const Regex& url_credentials() {
  static const Regex re(
      R"((?<![a-z0-9+.\-])([0-9+.\-]*+)([a-z][a-z0-9+.\-]*+://)[^/\s:@]++:[^/\s@]++@)");
  return re;
}

const Regex& bearer_basic() {
  static const Regex re(R"(\b((?i:bearer|basic))\s++[A-Za-z0-9\-._~+/]++=*+)");
  return re;
}

const Regex& provider_token() {
  static const Regex re(
      R"(\b(?:gh[pousr]_[A-Za-z0-9]{20,}+|glpat-[A-Za-z0-9_\-]{20,}|xox[baprs]-[A-Za-z0-9\-]{10,})"
      R"(|sk-[A-Za-z0-9_\-]{20,}|AKIA[A-Z0-9]{16})\b)");
  return re;
}

// The program's own API keys: "kzt_" and 48 hex digits.
const Regex& own_api_key() {
  static const Regex re(R"((?<![A-Za-z0-9_])kzt_[0-9A-Fa-f]{48}+(?![0-9A-Za-z]))");
  return re;
}

// Incoming-webhook URLs of the common chat services: the address itself is
// the credential, whatever name it is given. Group 1 (scheme, host and the
// path that names the service) is kept.
const Regex& chat_webhook() {
  static const Regex re(
      R"(\b(https?://(?:hooks\.slack\.com/(?:services|workflows|triggers)/)"
      R"(|(?:canary\.|ptb\.)?discord(?:app)?\.com/api/(?:v[0-9]++/)?webhooks/)"
      R"(|(?:[A-Za-z0-9\-]++\.)*webhook\.office\.com/webhookb?2?/)"
      R"(|outlook\.office(?:365)?\.com/webhook/)"
      R"(|(?:[A-Za-z0-9\-]++\.)*logic\.azure\.com(?::[0-9]++)?/workflows/)"
      R"(|api\.telegram\.org/bot)"
      R"(|chat\.googleapis\.com/v1/spaces/)"
      R"(|[A-Za-z0-9.\-]++(?::[0-9]++)?/hooks/)))"
      R"([^\s"'<>`]++)",
      Regex::kCaseless);
  return re;
}

const Regex& secret_word() {
  static const Regex re(
      "pass|psk|secret|token|auth|credential|session|cookie|(?:api|access|private)[_\\-]?key"
      "|webhook|dsn|database_url",
      Regex::kCaseless);
  return re;
}

// Where a part of a name begins: its start, after "_", "-" or ".", and at
// a capital after a small letter (camel case).
bool starts_part(std::string_view name, size_t i) {
  if (i == 0) return true;
  char before = name[i - 1], at = name[i];
  return before == '_' || before == '-' || before == '.' ||
         (before >= 'a' && before <= 'z' && at >= 'A' && at <= 'Z');
}

// A secret word that begins a part of the name ("db_password", "X-Auth-Token",
// "userPassword"), not one inside a word ("gpasswd", "bypass").
bool holds_secret_word(std::string_view name) {
  for (size_t at = 0; at < name.size();) {
    auto m = secret_word().find(name, at);
    if (!m) return false;
    if (starts_part(name, m->begin())) return true;
    at = m->begin() + 1;
  }
  return false;
}

const Regex& word_boundary() {
  static const Regex re(R"(\b)");
  return re;
}

bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// First word boundary in the run [a, b) of ASCII name characters, or b.
// Only the character before the run can be outside ASCII; the engine then
// tells whether it is a word character.
size_t first_boundary(std::string_view s, size_t a, size_t b) {
  bool first_word = is_ascii_word(s[a]);
  if (a == 0) {
    if (first_word) return a;
  } else if (static_cast<unsigned char>(s[a - 1]) < 0x80) {
    if (is_ascii_word(s[a - 1]) != first_word) return a;
  } else {
    auto m = word_boundary().find(std::string_view(s.data(), a + 1), a);
    if (m && m->begin() == a) return a;
  }
  for (size_t i = a + 1; i < b; ++i)
    if (is_ascii_word(s[i]) != is_ascii_word(s[i - 1])) return i;
  return b;
}

// ASCII letters of `word` (lower case) in any case.
bool contains_caseless(std::string_view s, std::string_view word) {
  if (word.empty()) return true;
  for (size_t i = 0; i + word.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && (s[i + k] | 0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

size_t skip_spaces(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t n = space_length(s, i);
    if (!n) break;
    i += n;
  }
  return i;
}

size_t skip_non_spaces(std::string_view s, size_t i) {
  while (i < s.size() && !space_length(s, i)) ++i;
  return i;
}

std::string mask_private_keys(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (auto b = pem_begin().find(s, pos)) {
    out.append(s, pos, b->begin() - pos);
    out += "[REDACTED PRIVATE KEY]";
    auto e = pem_end().find(s, b->end());
    // A key without its end line (cut off, or pasted in part) is still a key.
    pos = e ? e->end() : s.size();
    if (!e) break;
  }
  out.append(s, std::min(pos, s.size()));
  return out;
}

// Value of a plain pair: a quoted string to its closing quote (no escapes),
// else the run of non-space characters; returns its end or npos.
size_t plain_value_end(std::string_view s, size_t i) {
  if (i >= s.size()) return std::string_view::npos;
  if (s[i] == '"' || s[i] == '\'') {
    size_t close = s.find(s[i], i + 1);
    if (close != std::string_view::npos) return close + 1;
  }
  size_t e = skip_non_spaces(s, i);
  return e > i ? e : std::string_view::npos;
}

// Value of a JSON member: a string with backslash escapes, else a bare
// scalar up to white space or the next , } ]; returns its end or npos.
size_t json_value_end(std::string_view s, size_t i, bool escaped_quotes) {
  if (i >= s.size()) return std::string_view::npos;
  std::string_view quote = escaped_quotes ? "\\\"" : "\"";
  if (s.compare(i, quote.size(), quote) == 0) {
    size_t j = i + quote.size();
    while (j < s.size()) {
      if (s.compare(j, quote.size(), quote) == 0) return j + quote.size();
      if (!escaped_quotes && s[j] == '\\') {
        j += 2;
        continue;
      }
      ++j;
    }
  }
  size_t j = i;
  while (j < s.size() && !space_length(s, j) && s[j] != ',' && s[j] != '}' && s[j] != ']') ++j;
  if (escaped_quotes) {
    // A bare value inside an escaped document ends before an escaped quote.
    size_t q = s.find("\\\"", i + 1);
    if (q != std::string_view::npos && q < j && q > i) j = q;
  }
  return j > i ? j : std::string_view::npos;
}

// name=value and name: value pairs (and "name": value members of JSON text)
// whose name holds a secret word. The name is a run of [A-Za-z0-9_.-] that
// must end right before the separator, so each run is looked at once.
std::string mask_pairs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t copied = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (!is_name_char(s[i])) {
      ++i;
      continue;
    }
    size_t a = i, b = i;
    while (b < s.size() && is_name_char(s[b])) ++b;
    i = b;
    // Only a run followed by what makes a pair is looked at further.
    size_t sep = skip_spaces(s, b);
    const bool pair = sep < s.size() && (s[sep] == '=' || s[sep] == ':');
    if (!pair && s.compare(b, 2, "\\\"") != 0 && !(b < s.size() && s[b] == '"')) continue;
    // The name starts at the first word boundary of the run.
    size_t start = first_boundary(s, a, b);
    if (start >= b) continue;
    // "name: value" is also how a program starts its messages ("gpasswd:
    // ..."): there the secret word must be a word of the name.
    const std::string_view name = s.substr(start, b - start);
    const bool named_by_colon = pair && s[sep] == ':';
    if (named_by_colon ? !holds_secret_word(name) : !secret_word().search(name)) continue;

    if (pair) {
      size_t end = plain_value_end(s, skip_spaces(s, sep + 1));
      if (end == std::string_view::npos) continue;
      out.append(s, copied, start - copied);
      out.append(s, start, b - start);
      out += s[sep];
      out += "[REDACTED]";
      copied = i = end;
      continue;
    }
    // JSON text, also when it was itself written into a JSON string.
    bool escaped = s.compare(b, 2, "\\\"") == 0;
    if (!escaped && !(b < s.size() && s[b] == '"')) continue;
    size_t colon = skip_spaces(s, b + (escaped ? 2 : 1));
    if (colon >= s.size() || s[colon] != ':') continue;
    size_t end = json_value_end(s, skip_spaces(s, colon + 1), escaped);
    if (end == std::string_view::npos) continue;
    out.append(s, copied, start - copied);
    out.append(s, start, b - start);
    out += escaped ? "\\\":\\\"[REDACTED]\\\"" : "\":\"[REDACTED]\"";
    copied = i = end;
  }
  out.append(s, copied);
  return out;
}

// An option whose name has a secret part ("--token", "--db-password",
// "-passin", "--client-secret"); "--no-password" names none.
const Regex& secret_option() {
  static const Regex re(
      "(?:^|[-_])(?:pass|password|passwd|passphrase|passin|passout|psk|secret|token|credentials?|apikey|cookie"
      "|(?:api|access|private|secret)[-_]key)(?:$|[-_])",
      Regex::kCaseless);
  return re;
}

// Programs whose short option takes a password. `attached`: only the
// "-pVALUE" form is the password (mysql reads "-p VALUE" as a prompt and a
// database name). `leading`: the program's options come before the command
// it runs, so the first operand ends them.
struct PasswordOption {
  std::string_view program;
  std::string_view option;
  bool attached;
  bool leading;
};
constexpr PasswordOption kPasswordOptions[] = {
    {"sshpass", "-p", false, true},       {"mysql", "-p", true, false},
    {"mysqldump", "-p", true, false},     {"mysqladmin", "-p", true, false},
    {"mysqlimport", "-p", true, false},   {"mysqlshow", "-p", true, false},
    {"mysqlcheck", "-p", true, false},    {"mariadb", "-p", true, false},
    {"mariadb-dump", "-p", true, false},  {"mariadb-admin", "-p", true, false},
    {"redis-cli", "-a", false, false},    {"ldapsearch", "-w", false, false},
    {"ldapmodify", "-w", false, false},   {"ldapadd", "-w", false, false},
    {"ldapdelete", "-w", false, false},   {"ldappasswd", "-w", false, false},
    {"mosquitto_pub", "-P", false, false}, {"mosquitto_sub", "-P", false, false},
    {"curl", "-u", false, false},
};

const PasswordOption* password_program(std::string_view word) {
  if (size_t slash = word.rfind('/'); slash != std::string_view::npos) word.remove_prefix(slash + 1);
  for (const auto& p : kPasswordOptions)
    if (word == p.program) return &p;
  return nullptr;
}

bool is_line_end(std::string_view s, size_t i) { return s[i] == '\n' || s[i] == '\r'; }

// Where the next word after `from` begins on the same line; npos when the
// line ends first.
size_t next_word_on_line(std::string_view s, size_t from) {
  size_t v = from;
  while (v < s.size() && !is_line_end(s, v)) {
    size_t n = space_length(s, v);
    if (!n) break;
    v += n;
  }
  if (v == from || v >= s.size() || is_line_end(s, v)) return std::string_view::npos;
  return v;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A word that reads as a credential rather than a number, a name or a path:
// letters and digits mixed, no folder separator, of a password's length.
bool looks_like_credential(std::string_view v) {
  if (v.size() < 6 || v.size() > 512 || v.front() == '-' || v.starts_with("[REDACTED")) return false;
  bool letter = false, digit = false;
  for (char c : v) {
    if (c == '/' || c == '\\') return false;
    letter |= is_ascii_letter(c);
    digit |= is_ascii_digit(c);
  }
  return letter && digit;
}

// Free-text words after which the next word is the secret itself ("token
// VALUE"); the name=value and name: value forms are the pairs' step.
bool is_secret_lead(std::string_view w) {
  static constexpr std::string_view kLeads[] = {"token",  "password", "passwd",  "passphrase",
                                                "secret", "apikey",   "api_key", "api-key"};
  for (auto lead : kLeads)
    if (w.size() == lead.size() && contains_caseless(w, lead)) return true;
  return false;
}

// A URL path segment after which the rest of the address is the secret.
bool is_secret_segment(std::string_view seg) {
  return is_secret_lead(seg) || (seg.size() == 7 && contains_caseless(seg, "webhook")) ||
         (seg.size() == 8 && contains_caseless(seg, "webhooks"));
}

bool is_word_of(std::string_view w, std::initializer_list<std::string_view> words) {
  for (std::string_view x : words)
    if (w.size() == x.size() && contains_caseless(w, x)) return true;
  return false;
}

// Words that stand between a lead word and its value ("password is X").
bool is_linking_word(std::string_view w) { return is_word_of(w, {"is", "was", "are", "were", "="}); }

// Words of the sentence, never a value: "Failed password for ann",
// "the token of the service".
bool is_function_word(std::string_view w) {
  return is_word_of(w, {"for", "of", "to", "in", "on", "at", "from", "by", "with", "without", "and", "or",
                        "not", "no", "the", "a", "an", "has", "have", "had", "will", "must", "can", "cannot",
                        "may", "should", "does", "did"});
}

bool is_url_char(char c) {
  return static_cast<unsigned char>(c) > ' ' && c != '"' && c != '\'' && c != '<' && c != '>' && c != '`';
}

// A path segment that is a random key rather than a word: long, of URL-safe
// key characters, with letters and digits mixed and few separators.
bool random_segment(std::string_view seg) {
  if (seg.size() < 20) return false;
  size_t letters = 0, digits = 0, separators = 0;
  for (char c : seg) {
    if (is_ascii_letter(c)) ++letters;
    else if (is_ascii_digit(c)) ++digits;
    else if (c == '-' || c == '_') ++separators;
    else return false;
  }
  return letters >= 2 && digits >= 2 && separators <= 4;
}

// Webhook addresses of any service: the rest of a URL from its first path
// segment that looks like a random key is the credential.
std::string mask_random_url_paths(std::string_view s) {
  std::string out;
  size_t copied = 0;
  size_t k = s.find("://");
  while (k != std::string_view::npos) {
    size_t end = k + 3;
    while (end < s.size() && is_url_char(s[end])) ++end;
    size_t i = s.find('/', k + 3);
    if (i < end) {
      while (i < end && s[i] == '/') {
        size_t a = i + 1, b = a;
        while (b < end && s[b] != '/' && s[b] != '?' && s[b] != '#') ++b;
        std::string_view seg = s.substr(a, b - a);
        // After a segment that names a secret, the next one is it, whatever its letters.
        size_t from = random_segment(seg) ? a : std::string_view::npos;
        if (from == std::string_view::npos && is_secret_segment(seg) && b + 1 < end && s[b] == '/') from = b + 1;
        if (from != std::string_view::npos) {
          out.append(s, copied, from - copied);
          out += "[REDACTED]";
          copied = end;
          break;
        }
        i = b;
      }
    }
    k = s.find("://", std::max(end, k + 3));
  }
  if (copied == 0) return std::string(s);
  out.append(s, copied);
  return out;
}

// Values given as the next word after a secret-named option ("--token VALUE")
// or after a password option of a program known to take one ("sshpass -p
// VALUE", "mysql -pVALUE"). A program's options count up to the end of its line.
// With `lead_words`, also the word after a lead word ("my token VALUE").
std::string mask_option_values(std::string_view s, bool lead_words) {
  std::string out;
  out.reserve(s.size());
  size_t copied = 0;
  const PasswordOption* program = nullptr;
  auto mask = [&](size_t from, size_t to) {
    if (s.compare(from, 9, "[REDACTED") == 0) return;  // already masked
    out.append(s, copied, from - copied);
    out += "[REDACTED]";
    copied = to;
  };
  size_t i = 0;
  // Masks the word after position `from` on the same line when it reads as
  // a credential; moves i past it.
  auto mask_next_credential = [&](size_t from) {
    size_t v = next_word_on_line(s, from);
    if (v == std::string_view::npos) return;
    size_t end = skip_non_spaces(s, v);
    if (!looks_like_credential(s.substr(v, end - v))) return;
    mask(v, end);
    i = end;
  };
  // Masks the word after position `from` on the same line whatever its
  // letters, past one linking word; moves i past it.
  auto mask_next_word = [&](size_t from) {
    size_t v = next_word_on_line(s, from);
    if (v == std::string_view::npos) return;
    size_t end = skip_non_spaces(s, v);
    if (is_linking_word(s.substr(v, end - v))) {
      i = end;
      v = next_word_on_line(s, end);
      if (v == std::string_view::npos) return;
      end = skip_non_spaces(s, v);
    }
    const std::string_view word = s.substr(v, end - v);
    // A word of the sentence, or a pair whose value is masked already.
    if (is_function_word(word) || word.find("[REDACTED") != std::string_view::npos) return;
    mask(v, end);
    i = end;
  };
  while (i < s.size()) {
    if (is_line_end(s, i)) {
      program = nullptr;
      ++i;
      continue;
    }
    if (size_t n = space_length(s, i)) {
      i += n;
      continue;
    }
    const size_t a = i;
    i = skip_non_spaces(s, i);
    std::string_view word = s.substr(a, i - a);
    if (word.size() < 2 || word[0] != '-') {
      if (auto p = password_program(word)) program = p;
      else if (program && program->leading) program = nullptr;
      if (lead_words && is_secret_lead(word)) mask_next_word(i);
      continue;
    }
    if (program && word.starts_with(program->option) && word.size() > program->option.size()) {
      mask(a + program->option.size(), i);
      continue;
    }
    // Whatever the program, "-p" before a credential-shaped word (not a port,
    // a path or a package name) is a password.
    if (!program && word == "-p") {
      mask_next_credential(i);
      continue;
    }
    bool takes_next = program && !program->attached && word == program->option;
    if (!takes_next) {
      std::string_view name = word.substr(word[1] == '-' ? 2 : 1);
      if (name.empty() || name.find('=') != std::string_view::npos || name.starts_with("no-") ||
          name.starts_with("no_"))
        continue;
      takes_next = secret_option().search(name);
    }
    if (!takes_next) continue;
    // The next word on the same line, unless it is an option itself.
    size_t v = next_word_on_line(s, i);
    if (v == std::string_view::npos || s[v] == '-') continue;
    size_t end = plain_value_end(s, v);
    if (end == std::string_view::npos) continue;
    mask(v, end);
    i = end;
  }
  out.append(s, copied);
  return out;
}

template <class J>
J redact_json(const J& v) {
  if (v.is_string()) return J(redact(v.template get_ref<const std::string&>()));
  if (v.is_array()) {
    J out = J::array();
    for (const auto& e : v) out.push_back(redact_json(e));
    return out;
  }
  if (v.is_object()) {
    J out = J::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      const auto& val = it.value();
      bool scalar = val.is_boolean() || val.is_number() || val.is_string();
      out[it.key()] = (scalar && is_secret_name(it.key())) ? J("[REDACTED]") : redact_json(val);
    }
    return out;
  }
  return v;
}

std::string redact_text(std::string_view text, bool lead_words) {
  std::string s = mask_private_keys(text);
  // Each pattern runs only on a text holding the fixed part every match of
  // it must contain: most texts (a log line, a command) hold none, and each
  // pass copies the whole text.
  const bool scheme = s.find("://") != std::string::npos;
  if (scheme) s = url_credentials().replace_all(s, "$1$2[REDACTED]@");
  // Caseless matching also takes letters outside ASCII (the long s) for
  // ASCII ones: such a text always runs the pattern.
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii || contains_caseless(s, "bearer") || contains_caseless(s, "basic")) s = bearer_basic().replace_all(s, "$1 [REDACTED]");
  if (s.find("gh") != std::string::npos || s.find("glpat-") != std::string::npos ||
      s.find("xox") != std::string::npos || s.find("sk-") != std::string::npos || s.find("AKIA") != std::string::npos)
    s = provider_token().replace_all(s, "[REDACTED TOKEN]");
  if (s.find("kzt_") != std::string::npos) s = own_api_key().replace_all(s, "[REDACTED TOKEN]");
  if (scheme || s.find("://") != std::string::npos) {
    s = chat_webhook().replace_all(s, "$1[REDACTED]");
    s = mask_random_url_paths(s);
  }
  return mask_option_values(mask_pairs(s), lead_words);
}

}  // namespace

std::string redact(std::string_view text) { return redact_text(text, true); }
std::string redact_credentials(std::string_view text) { return redact_text(text, false); }

json redact_value(const json& value) { return redact_json(value); }
ordered_json redact_value(const ordered_json& value) { return redact_json(value); }

}  // namespace core::util
