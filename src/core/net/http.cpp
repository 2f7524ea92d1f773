// libcurl through dlopen: linking it would map libcurl, OpenSSL, nghttp2,
// libssh2, LDAP, Kerberos and more into every start, queries that send
// nothing included. The types and constants come from the headers this file
// is built against; only these few functions are looked up.
#define CURL_DISABLE_TYPECHECK 1
#include "core/net/http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cerrno>
#include <string_view>

#include "core/log.hpp"
#include "core/util/redact.hpp"

namespace core::net {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

// decltype takes each pointer's type from the prototype in curl.h without using the function
// itself, so naming it here adds no link-time reference to libcurl.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) init = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  std::string why;  // when not loaded

  // `init` stands for the whole table: a failed look-up or set-up replaces the struct with an
  // empty one, so a non-null `init` means that all nine functions were found and global_init
  // succeeded.
  bool loaded() const { return init != nullptr; }
};

template <class F>
bool look_up(void* h, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(h, name));
  return slot != nullptr;
}

// C++ runs the initialiser of a local static once and makes other threads wait for it, so two
// first requests cannot both run global_init. A failed load is kept too: later calls get the same
// `why` and try nothing again.
const Curl& curl() {
  static const Curl lib = [] {
    Curl out;
    // Never unloaded: the pointers live as long as the process.
    void* h = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = ::dlerror();
      out.why = e ? e : "cannot be loaded";
    } else if (!(look_up(h, "curl_global_init", out.global_init) && look_up(h, "curl_easy_init", out.init) &&
                 look_up(h, "curl_easy_setopt", out.setopt) && look_up(h, "curl_easy_perform", out.perform) &&
                 look_up(h, "curl_easy_getinfo", out.getinfo) && look_up(h, "curl_easy_cleanup", out.cleanup) &&
                 look_up(h, "curl_easy_strerror", out.strerror) &&
                 look_up(h, "curl_slist_append", out.slist_append) &&
                 look_up(h, "curl_slist_free_all", out.slist_free_all))) {
      out = Curl{};
      out.why = "a function is missing";
    } else if (CURLcode rc = out.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      // Once, before any thread makes a handle: the global set-up is not
      // safe to run beside transfers.
      std::string text = out.strerror(rc);
      // The reset also clears `strerror`, so the message has to be copied out before it.
      out = Curl{};
      out.why = "initialisation failed: " + text;
    }
    if (!out.loaded()) ZLOG_WARN("core::net", "{} not loaded: {}", kLibrary, out.why);
    return out;
  }();
  return lib;
}

// State of one perform() call, passed to the callbacks as their user pointer. It lives on
// perform()'s stack, which is long enough because the transfer blocks there.
struct Transfer {
  const Request* request = nullptr;
  Reply* reply = nullptr;
  bool too_large = false;
  std::optional<std::string> length;  // of the reply being read
  bool conflicting_length = false;
};

// libcurl takes any return other than the byte count as a write error and stops. The limit is
// checked before appending: with max_body 10 and 8 bytes held, a chunk of 2 is kept, a chunk of 3
// sets too_large. Without keep_body the bytes are accepted and dropped, and no limit applies.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->request->keep_body) {
    if (t->reply->body.size() + n > t->request->max_body) {
      t->too_large = true;
      return 0;  // ends the transfer
    }
    t->reply->body.append(data, n);
  }
  return n;
}

// Folds ASCII letters only, so the result does not depend on the process's locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// libcurl hands over one header line per call, line end included: "Content-Length: 12\r\n" is
// stored as "Content-Length" and "12". The blank line that ends the headers has no colon and is
// passed over. Lengths are compared as text, so a repeated "12" is accepted while "12" and "012"
// conflict.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // Each reply (an interim one, each of a redirect's hops) starts its own set.
  if (line.starts_with("HTTP/")) {
    t->reply->headers.clear();
    t->length.reset();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    // Two lengths that differ leave the end of the body in doubt: refused,
    // not guessed.
    if (iequals(name, "Content-Length")) {
      if (t->length && *t->length != value) {
        t->conflicting_length = true;
        return 0;
      }
      t->length = value;
    }
    t->reply->headers.emplace_back(std::move(name), std::move(value));
  }
  return n;
}

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which failure_of turns into
// Cancelled. The flag is polled, so the transfer ends at the next progress call and not at the
// moment the flag is set.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->request->cancel && t->request->cancel->load() ? 1 : 0;
}

// A bare "Content-Type:" from the caller counts as present too.
bool has_header(const std::vector<std::string>& headers, std::string_view name) {
  for (const auto& h : headers) {
    auto colon = h.find(':');
    if (colon != std::string::npos && iequals(std::string_view(h).substr(0, colon), name)) return true;
  }
  return false;
}

Failure failure_of(CURLcode rc, const Transfer& t) {
  switch (rc) {
    case CURLE_OK: return Failure::None;
    case CURLE_OPERATION_TIMEDOUT: return Failure::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Failure::Connect;
    case CURLE_FILESIZE_EXCEEDED: return Failure::TooLarge;
    // Both on_body and on_header stop a transfer by returning 0, and libcurl reports either as a
    // write error; too_large tells them apart. CURLE_FILESIZE_EXCEEDED is the other way to
    // TooLarge, for a length announced in advance.
    case CURLE_WRITE_ERROR: return t.too_large ? Failure::TooLarge : Failure::Other;
    case CURLE_GOT_NOTHING: return Failure::NoReply;
    case CURLE_ABORTED_BY_CALLBACK: return Failure::Cancelled;
    case CURLE_URL_MALFORMAT: return Failure::Refused;
    default: return Failure::Other;
  }
}

}  // namespace

std::optional<std::string> Reply::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

bool available() { return curl().loaded(); }

Reply perform(const Request& req) {
  Reply reply;
  const Curl& lib = curl();
  if (!lib.loaded()) {
    reply.failure = Failure::Unavailable;
    reply.error = std::string(kLibrary) + " is not available: " + lib.why;
    return reply;
  }
  std::string_view url = req.url;
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    reply.failure = Failure::Refused;
    reply.error = "only http:// and https:// addresses are used";
    return reply;
  }
  CURL* h = lib.init();
  if (!h) {
    reply.failure = Failure::Other;
    reply.error = "no transfer handle";
    return reply;
  }
  Transfer t;
  t.request = &req;
  t.reply = &reply;
  curl_slist* headers = nullptr;
  bool headers_ok = true;
  auto add_header = [&](const std::string& line) {
    // A failed append returns null and leaves the old list intact. Keeping the old pointer lets
    // the list still be freed at the end, and headers_ok stops the request from going out with a
    // header missing.
    curl_slist* next = lib.slist_append(headers, line.c_str());
    if (next)
      headers = next;
    else
      headers_ok = false;
  };
  for (const auto& line : req.headers) add_header(line);
  // A body of any size goes at once: no wait for "100 Continue".
  add_header("Expect:");
  // libcurl adds a form content type of its own to a request with post fields; the empty line
  // removes it unless the caller named a type.
  if (!has_header(req.headers, "Content-Type")) add_header("Content-Type:");

  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string agent = "zerlap-orvan/" ZORQ_VERSION;
  bool set = true;
  // setopt runs first and `&& set` comes after it, so one failed option keeps `set` false whatever
  // later ones return.
  auto opt = [&](CURLoption o, auto v) { set = lib.setopt(h, o, v) == CURLE_OK && set; };
  opt(CURLOPT_URL, req.url.c_str());
  // Redirects, when followed, stay on http and https as well.
  opt(CURLOPT_PROTOCOLS_STR, "http,https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for time-outs, which would affect the whole process when
  // transfers run in several threads.
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_ERRORBUFFER, errbuf);
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  opt(CURLOPT_USERAGENT, agent.c_str());
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  opt(CURLOPT_FOLLOWLOCATION, req.max_redirects > 0 ? 1L : 0L);
  opt(CURLOPT_MAXREDIRS, req.max_redirects);
  if (!req.unix_socket.empty()) {
    opt(CURLOPT_UNIX_SOCKET_PATH, req.unix_socket.c_str());
    // A daemon's request path goes on the line as the caller wrote it.
    opt(CURLOPT_PATH_AS_IS, 1L);
  }
  opt(CURLOPT_WRITEFUNCTION, &on_body);
  opt(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  opt(CURLOPT_HEADERFUNCTION, &on_header);
  opt(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  // Lets libcurl refuse a reply whose announced length is over the limit before its body is read;
  // on_body covers replies that announce none.
  if (req.keep_body) opt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));
  if (req.cancel) {
    opt(CURLOPT_XFERINFOFUNCTION, &on_progress);
    opt(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    // libcurl does not call the progress function while NOPROGRESS is at its default of 1.
    opt(CURLOPT_NOPROGRESS, 0L);
  }
  if (req.method == "HEAD") {
    opt(CURLOPT_NOBODY, 1L);
  } else if (req.body || req.method != "GET") {
    // A request that carries a body, even an empty one, states its length.
    opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body ? req.body->size() : 0));
    // libcurl keeps this pointer and does not copy the bytes; req outlives the blocking call. The
    // explicit size above lets a body contain zero bytes. POSTFIELDS also makes the method POST,
    // so another method, PUT for example, needs CUSTOMREQUEST to replace the verb.
    opt(CURLOPT_POSTFIELDS, req.body ? req.body->c_str() : "");
    if (req.method != "POST") opt(CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  opt(CURLOPT_HTTPHEADER, headers);

  // Stays at this value when the request is not sent, which skips the block that reads the
  // transfer's figures.
  CURLcode rc = CURLE_FAILED_INIT;
  if (!set || !headers_ok) {
    reply.failure = Failure::Refused;
    reply.error = "the request could not be set up";
  } else {
    rc = lib.perform(h);
    reply.failure = failure_of(rc, t);
  }
  if (rc != CURLE_FAILED_INIT) {
    long status = 0;
    double seconds = 0;
    curl_off_t down = 0, up = 0, down_speed = 0, up_speed = 0;
    long os_errno = 0;
    lib.getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    lib.getinfo(h, CURLINFO_TOTAL_TIME, &seconds);
    lib.getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
    lib.getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
    lib.getinfo(h, CURLINFO_SPEED_DOWNLOAD_T, &down_speed);
    lib.getinfo(h, CURLINFO_SPEED_UPLOAD_T, &up_speed);
    lib.getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    reply.status = status;
    reply.seconds = seconds;
    reply.bytes_down = static_cast<uint64_t>(down);
    reply.bytes_up = static_cast<uint64_t>(up);
    reply.down_bytes_per_s = static_cast<double>(down_speed);
    reply.up_bytes_per_s = static_cast<double>(up_speed);
    if (!reply.ok()) {
      reply.os_errno = static_cast<int>(os_errno);
      // libcurl does not fill errbuf for every failure; the general text for the code stands in
      // when it is empty.
      std::string text = errbuf[0] ? std::string(errbuf) : std::string(lib.strerror(rc));
      reply.error = core::util::redact(text);
    }
  }
  if (reply.failure == Failure::TooLarge) reply.error = "reply too large";
  // For a header callback that returned 0, libcurl's own text speaks only of a write failure, so
  // the real reason replaces it.
  if (t.conflicting_length) reply.error = "conflicting Content-Length";
  // A caller never gets part of a body from a failed transfer; status, headers and figures stay.
  if (!reply.ok()) reply.body.clear();
  // The handle refers to the header list, so it goes first and the list after it.
  lib.cleanup(h);
  lib.slist_free_all(headers);
  return reply;
}

}  // namespace core::net
