#include "actions/exec/pipes.hpp"

#include <unistd.h>

#include <cerrno>

namespace actions::exec {

void InputFeed::pump(core::exec::Child& child) {
  if (done) return;
  int fd = child.in_fd();
  while (fd >= 0 && written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    break;  // the program closed its input: the rest is dropped
  }
  close(child);
}

}  // namespace actions::exec
