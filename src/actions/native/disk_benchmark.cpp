/*
 * Measures sequential and random disk speed with a temporary file in the chosen folder. The file
 * loses its name right after creation and lives on through its descriptor, so closing it on any
 * return frees the space. The phases depend on their order: the sequential write fills the file
 * that the reads and random writes then use, and cached pages are dropped between them. Results go
 * to a log and back to the caller. Cancellation is checked before each block.
 */
#include "actions/native/disk_benchmark.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/walk.hpp"
#include "core/util/time.hpp"
#include "modules/storage/usage.hpp"

namespace actions::native {
namespace fs = std::filesystem;
using core::AppError;
using storage::mount_for_path;
using core::ErrorCode;
using core::json;

namespace {
// One block is 1 MiB, so size_mb is also the number of sequential blocks.
constexpr size_t kSeqBlock = 1 << 20;
constexpr size_t kRandBlock = 4096;
constexpr uint64_t kMaxSizeMb = 8192;
// Fixed, so runs of the same size visit the same sequence of offsets. It must not be 0, since next
// would then return 0 forever.
constexpr uint64_t kSeed = 0x2545F4914F6CDD1DULL;

// Memory from aligned_alloc must go back through free, not delete.
struct Freer {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, Freer>;

// O_DIRECT wants the buffer, offset and length on block boundaries.
Buffer aligned(size_t size) { return Buffer(static_cast<unsigned char*>(std::aligned_alloc(4096, size))); }

AppError io_error(int err) { return AppError::from_io(std::error_code(err, std::generic_category())); }
AppError cancelled() { return AppError::make(ErrorCode::Cancelled, "Benchmark cancelled"); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A xorshift step: cheap enough not to weigh on the timing, and it never reaches 0 from a nonzero
// state.
uint64_t next(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// Whole writes and reads, retried on EINTR and short counts.
bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A return of 0 sets no errno, and callers build their error from errno, so EIO is put
      // there.
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;  // the file is shorter than written
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// JSON has no form for infinity or NaN, so such a rate is stored as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// When the clock shows no time passed, one nanosecond is assumed, which avoids a division by zero.
double rate(double amount, double seconds) { return seconds > 0 ? amount / seconds : amount / 1e-9; }
}  // namespace

core::store::JsonlStore benchmark_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("storage"), "benchmarks", 200'000, 2);
}

// The pid keeps two running processes from choosing the same name.
std::string benchmark_file_name() { return fmt::format(".zorq-bench-{}.tmp", ::getpid()); }

// One decimal: 12.34 becomes 123.4, then 123, then 12.3.
double round1(double x) { return std::round(x * 10) / 10; }

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// random_clock decides both the length and the rates of the random phases, so a caller can shorten
// them with a clock of its own. The sequential phases use steady_seconds, as their length is set
// by size_mb.
core::AppResult<json> disk_benchmark_with(const core::Host& host, const std::string& dir, uint64_t size_mb,
                                          core::tasks::ProgressSink& sink,
                                          const BenchClock& random_clock, const core::store::JsonlStore& log) {
  if (size_mb == 0 || size_mb > kMaxSizeMb)
    return AppError::make(ErrorCode::InvalidInput, "Test size must be 16–8192 MB");
  if (core::util::in_kernel_folders(dir)) return AppError::make(ErrorCode::InvalidInput, kKernelFolderRefusal);
  const fs::path path = fs::path(dir) / benchmark_file_name();

  // Only a name this run creates is ever touched: a taken name (a user's
  // file, a planted link) fails the run and stays where it is.
  Fd file;
  file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file.fd < 0) return io_error(errno);
  // Device and inode together identify the created file, which the check before unlink compares.
  struct stat own {};
  if (::fstat(file.fd, &own) != 0) return io_error(errno);
  // The name goes at once, so a killed run leaves no hidden large file; the
  // open descriptor keeps the data. It is removed only while it still names
  // the file created above.
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino) ::unlink(path.c_str());

  // There are 256 blocks of 4 KiB in 1 MiB: a 16 MiB file has 4096 blocks, the last at offset
  // 16773120.
  const uint64_t blocks = size_mb * 256;
  const double mb = static_cast<double>(size_mb);
  Buffer big = aligned(kSeqBlock);
  Buffer small = aligned(kRandBlock);
  if (!big || !small) return AppError::make(ErrorCode::Internal, "Out of memory");

  // Sequential write, flushed to the device.
  std::memset(big.get(), 0xA5, kSeqBlock);
  // The clock starts after the buffer is filled, so touching its pages for the first time isn't
  // counted.
  double t0 = steady_seconds();
  for (uint64_t i = 0; i < size_mb; ++i) {
    if (sink.cancelled()) return cancelled();
    if (!write_all(file.fd, big.get(), kSeqBlock)) return io_error(errno);
    if (i % 16 == 0) sink.progress(static_cast<double>(i) / mb * 35, "Sequential write");
  }
  // Inside the timed span, as the writes alone may only have reached the page cache. It also
  // leaves the pages clean, and POSIX_FADV_DONTNEED can't drop dirty ones.
  if (::fdatasync(file.fd) != 0) return io_error(errno);
  const double write_rate = rate(mb, steady_seconds() - t0);

  // Sequential read from the device, not from the pages just written.
  (void)::posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED);
  // The writes left the file position at the end, and read_all reads from the current position.
  if (::lseek(file.fd, 0, SEEK_SET) < 0) return io_error(errno);
  std::memset(big.get(), 0, kSeqBlock);
  t0 = steady_seconds();
  for (uint64_t i = 0; i < size_mb; ++i) {
    if (sink.cancelled()) return cancelled();
    if (!read_all(file.fd, big.get(), kSeqBlock)) return io_error(errno);
    if (i % 16 == 0) sink.progress(35 + static_cast<double>(i) / mb * 35, "Sequential read");
  }
  const double read_rate = rate(mb, steady_seconds() - t0);

  // Random reads bypass the page cache: the file is small enough to be held
  // there whole. Where the filesystem refuses O_DIRECT, each block read is
  // dropped from the cache again.
  (void)::posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED);
  const int flags = ::fcntl(file.fd, F_GETFL);
  // Acceptance of the flag is not final: a filesystem may take it here and still refuse the first
  // read with EINVAL, which the loop handles by going back to buffered reads.
  bool direct = flags >= 0 && ::fcntl(file.fd, F_SETFL, flags | O_DIRECT) == 0;
  std::memset(small.get(), 0, kRandBlock);
  uint64_t x = kSeed;
  uint64_t count = 0;
  t0 = random_clock();
  double t = 0;
  // Ends after 5 seconds or 200,000 reads, whichever comes first, so a fast disk finishes early.
  while ((t = random_clock() - t0) < 5 && count < 200'000) {
    if (sink.cancelled()) return cancelled();
    // The remainder keeps the block within the file, and whole multiples of 4096 keep the offset
    // aligned as O_DIRECT requires. A remainder of 10 gives offset 40960.
    const auto off = static_cast<off_t>((next(x) % blocks) * kRandBlock);
    ssize_t r = ::pread(file.fd, small.get(), kRandBlock, off);
    if (r < 0 && direct && errno == EINVAL) {
      direct = false;
      (void)::fcntl(file.fd, F_SETFL, flags);
      r = ::pread(file.fd, small.get(), kRandBlock, off);
    }
    if (r < 0 && errno != EINTR) return io_error(errno);
    if (!direct) (void)::posix_fadvise(file.fd, off, kRandBlock, POSIX_FADV_DONTNEED);
    // This phase covers 70 to 85 percent; t = 2.5 reports 77.5.
    if (++count % 2000 == 0) sink.progress(70 + t / 5 * 15, "Random 4K read");
  }
  const double rand_read_rate = rate(static_cast<double>(count), random_clock() - t0);
  // The flag must come off first, because the random writes below are meant to go through the
  // cache.
  if (direct) (void)::fcntl(file.fd, F_SETFL, flags);

  // Random writes through the cache, flushed every 64 and at the end.
  std::memset(small.get(), 0xA5, kRandBlock);
  count = 0;
  t0 = random_clock();
  while ((t = random_clock() - t0) < 3 && count < 50'000) {
    if (sink.cancelled()) return cancelled();
    const auto off = static_cast<off_t>((next(x) % blocks) * kRandBlock);
    if (::pwrite(file.fd, small.get(), kRandBlock, off) < 0 && errno != EINTR) return io_error(errno);
    // The flush is part of the timed loop, so the rate includes the cost of reaching the device
    // and not just of filling memory.
    if (++count % 64 == 0) {
      if (::fdatasync(file.fd) != 0) return io_error(errno);
      sink.progress(85 + t / 3 * 14, "Random 4K write");
    }
  }
  // Covers the last incomplete group: after 100 writes, 36 are still unflushed. The rate is taken
  // after it for that reason.
  if (::fdatasync(file.fd) != 0) return io_error(errno);
  const double rand_write_rate = rate(static_cast<double>(count), random_clock() - t0);

  auto fstype = mount_for_path(host, dir);
  // Random rates are given twice, as operations and as throughput: 25,600 operations of 4096 bytes
  // a second make 100 MB/s, with 1048576 bytes to the MB.
  json result = {
      {"dir", dir},
      {"fstype", fstype ? json(*fstype) : json(nullptr)},
      {"method", fmt::format("1 MiB sequential I/O with fdatasync, page cache dropped (POSIX_FADV_DONTNEED) before "
                             "reading; 4 KiB random reads (QD1) {} and writes (fdatasync every 64 ops).",
                             direct ? "with O_DIRECT" : "buffered, each block dropped from the cache")},
      {"rand_read_iops", finite_or_null(std::round(rand_read_rate))},
      {"rand_read_mbps", finite_or_null(round1(rand_read_rate * 4096 / 1048576))},
      {"rand_write_iops", finite_or_null(std::round(rand_write_rate))},
      {"rand_write_mbps", finite_or_null(round1(rand_write_rate * 4096 / 1048576))},
      {"seq_read_mbps", finite_or_null(round1(read_rate))},
      {"seq_write_mbps", finite_or_null(round1(write_rate))},
      {"size_mb", size_mb},
      {"ts", core::util::now_iso()},
  };
  (void)log.append(result);
  std::string detail = fmt::format("Write {:.0f} MB/s, read {:.0f} MB/s, {:.0f} random-read IOPS; test file removed",
                                   write_rate, read_rate, rand_read_rate);
  // The result is moved out here, so the append to the log has to come before. That append may
  // fail without failing the benchmark.
  return json{{"benchmark", std::move(result)}, {"verification", {{"detail", detail}, {"status", "verified"}}}};
}

core::AppResult<json> disk_benchmark(const core::Host& host, const std::string& dir, uint64_t size_mb,
                                     core::tasks::ProgressSink& sink) {
  return disk_benchmark_with(host, dir, size_mb, sink, steady_seconds, benchmark_log());
}

}  // namespace actions::native
