// A load for the socket-table benchmark: N processes, each holding S
// loopback sockets (TCP listeners and unconnected UDP, half each) among D
// open descriptors. Prints "ready" once every process holds its sockets and
// keeps them until its standard input closes.
//   zorq-socket-load N S D
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int loopback_socket(int type) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  if (type == SOCK_STREAM && ::listen(fd, 1) != 0) return -1;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zorq-socket-load PROCESSES SOCKETS DESCRIPTORS\n");
    return 2;
  }
  const int procs = std::atoi(argv[1]), sockets = std::atoi(argv[2]), descriptors = std::atoi(argv[3]);
  int ready[2];
  if (::pipe(ready) != 0) return 1;
  std::vector<pid_t> children;
  for (int p = 0; p < procs; ++p) {
    pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      // Gone with the parent, however it ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() == 1) _exit(1);
      ::close(ready[0]);
      for (int s = 0; s < sockets; ++s)
        if (loopback_socket(s % 2 ? SOCK_DGRAM : SOCK_STREAM) < 0) _exit(1);
      int null_fd = ::open("/dev/null", O_RDONLY);
      while (null_fd >= 0 && ::fcntl(null_fd, F_DUPFD, 0) < descriptors - 1) {
      }
      (void)!::write(ready[1], "x", 1);
      ::pause();
      _exit(0);
    }
    children.push_back(pid);
  }
  ::close(ready[1]);
  char c;
  int got = 0;
  while (got < procs && ::read(ready[0], &c, 1) == 1) ++got;
  if (got == procs) {
    std::printf("ready\n");
    std::fflush(stdout);
    while (::read(0, &c, 1) > 0) {
    }
  } else {
    std::fprintf(stderr, "zorq-socket-load: only %d of %d processes started\n", got, procs);
  }
  for (pid_t pid : children) ::kill(pid, SIGTERM);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  return got == procs ? 0 : 1;
}
