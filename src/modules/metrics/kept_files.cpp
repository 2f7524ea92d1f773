/*
 * Keeps a map from relative path to either an open descriptor or a note that the path was missing.
 * Reads and listings run through read_with, which takes a descriptor from open and hands it to a
 * fill function; present shares the same notes of missing paths. While the object lives,
 * open_count_ equals the number of entries holding a descriptor, so code that stores or closes one
 * must adjust it. The caller ends each sample with end_round, without which unused entries stay.
 * No lock guards this state.
 */
#include "modules/metrics/kept_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/text.hpp"

namespace metrics {

namespace {

// Reads from offset 0 to the end. `one_record`: the kernel writes the file
// whole for one read that asks for more than it holds, so a short read is
// its end and the read that would return 0 is spared.
bool read_from_start(int fd, std::string& out, bool one_record) {
  char buf[16384];
  off_t at = 0;
  for (;;) {
    // pread takes its own offset, so a kept descriptor is read from 0 on each call without a seek.
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
    at += n;
    // A one-record file of exactly 16384 bytes fills the buffer, so it still takes a second read
    // that returns 0.
    if (one_record && static_cast<size_t>(n) < sizeof buf) return true;
  }
}

// The folder's names from its start; "." and ".." left out.
bool list_from_start(int fd, std::vector<std::string>& out) {
  // getdents64 goes on from the descriptor's position, which an earlier listing left at the end.
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  alignas(8) char buf[16384];
  for (;;) {
    ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<dirent64*>(buf + at);
      std::string_view name = e->d_name;
      if (name != "." && name != "..") out.emplace_back(name);
      at += e->d_reclen;
    }
  }
}

}  // namespace

KeptFiles::KeptFiles(const core::Host& host) : root_(host.root) {}

KeptFiles::~KeptFiles() {
  for (auto& [_, e] : entries_)
    if (e.fd >= 0) ::close(e.fd);
}

KeptFiles::Opened KeptFiles::open(std::string_view rel, int flags, bool keep) {
  auto it = entries_.find(rel);
  if (it != entries_.end()) it->second.round = round_;
  if (it != entries_.end() && it->second.fd >= 0) return {it->second.fd, true, true};
  // Just after a failed open `misses` is 0: the next 31 calls return here without a system call
  // and the 32nd tries again.
  if (it != entries_.end() && ++it->second.misses % kRetryMissing != 0) return {};
  path_.assign(root_.native());
  if (path_.empty() || path_.back() != '/') path_.push_back('/');
  path_.append(rel);
  const int fd = ::open(path_.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (it == entries_.end()) entries_.emplace(std::string(rel), Entry{-1, 0, round_});
    else it->second.misses = 0;
    return {};
  }
  if (!keep || open_count_ >= kMaxKept) {
    // The note of a missing path has to go, or it would hold off the next open although the file
    // is back.
    if (it != entries_.end()) entries_.erase(it);
    return {fd, false, false};
  }
  if (it == entries_.end()) it = entries_.emplace(std::string(rel), Entry{}).first;
  it->second = Entry{fd, 0, round_};
  ++open_count_;
  return {fd, true, false};
}

void KeptFiles::drop(std::string_view rel) {
  auto it = entries_.find(rel);
  if (it == entries_.end()) return;
  if (it->second.fd >= 0) {
    ::close(it->second.fd);
    --open_count_;
  }
  // Erased rather than marked missing, so that the second open in read_with is made at once.
  entries_.erase(it);
}

bool KeptFiles::present(std::string_view rel) {
  auto it = entries_.find(rel);
  if (it != entries_.end()) {
    it->second.round = round_;
    if (it->second.fd >= 0) return true;
    if (++it->second.misses % kRetryMissing != 0) return false;
  }
  path_.assign(root_.native());
  if (path_.empty() || path_.back() != '/') path_.push_back('/');
  path_.append(rel);
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    if (it != entries_.end()) entries_.erase(it);
    return true;
  }
  if (it == entries_.end()) entries_.emplace(std::string(rel), Entry{-1, 0, round_});
  else it->second.misses = 0;
  return false;
}

void KeptFiles::end_round() {
  if (++round_ % kSweepRounds != 0) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // At round 128 a path last asked for in round 63 is 65 rounds old and goes; one from round 64
    // stays until the sweep at round 192.
    if (round_ - it->second.round <= kSweepRounds) {
      ++it;
      continue;
    }
    if (it->second.fd >= 0) {
      ::close(it->second.fd);
      --open_count_;
    }
    it = entries_.erase(it);
  }
}

template <class Fill>
bool KeptFiles::read_with(std::string_view rel, int flags, bool keep, Fill fill) {
  // Two passes at most: once a held descriptor has failed, its entry is gone, so the second open
  // cannot report `held`.
  for (;;) {
    const Opened f = open(rel, flags, keep);
    if (f.fd < 0) return false;
    if (fill(f.fd)) {
      if (!f.kept) ::close(f.fd);
      return true;
    }
    if (f.kept) drop(rel);
    else ::close(f.fd);
    // Only a descriptor kept from before earns a second open.
    if (!f.held) return false;
  }
}

bool KeptFiles::read(std::string_view rel, std::string& out, bool one_record) {
  out.clear();
  return read_with(rel, 0, true, [&](int fd) {
    if (read_from_start(fd, out, one_record)) return true;
    // A failed read may have left part of the text, and a second pass would append to it.
    out.clear();
    return false;
  });
}

std::optional<std::string> KeptFiles::trimmed(std::string_view rel) {
  std::string raw;
  // Read as one record, so this suits files the kernel writes whole.
  if (!read(rel, raw, true) || !core::util::is_valid_utf8(raw)) return std::nullopt;
  std::string t = core::util::trim(raw);
  if (t.empty()) return std::nullopt;
  return t;
}

bool KeptFiles::names(std::string_view rel, std::vector<std::string>& out, bool keep) {
  out.clear();
  return read_with(rel, O_DIRECTORY, keep, [&](int fd) {
    if (list_from_start(fd, out)) return true;
    out.clear();
    return false;
  });
}

}  // namespace metrics
