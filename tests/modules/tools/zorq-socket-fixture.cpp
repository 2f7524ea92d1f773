// A process holding a known set of loopback sockets for the socket-table
// tests: listeners on 127.0.0.1, ::1 and ::ffff:127.0.0.1 (dual-stack) with
// one IPv4 connection accepted on the dual-stack one, a pair whose accepted
// side is closed (FIN_WAIT2 there, CLOSE_WAIT here), unconnected UDP on
// 127.0.0.1 and ::1 and one connected UDP socket. Prints its ports as one
// JSON line, then waits until its standard input closes. No traffic leaves
// 127.0.0.1 and ::1. Exits 77 when the machine has no IPv6 loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

[[noreturn]] void fail(const char* what, int code = 1) {
  std::fprintf(stderr, "zorq-socket-fixture: %s: %s\n", what, std::strerror(errno));
  std::exit(code);
}

int port_of(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) fail("getsockname");
  return a.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                                : ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

sockaddr_in v4(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

sockaddr_in6 v6(const char* addr) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  if (::inet_pton(AF_INET6, addr, &a.sin6_addr) != 1) fail("inet_pton");
  return a;
}

int bound4(int type) {
  int fd = ::socket(AF_INET, type, 0);
  auto a = v4(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("IPv4 socket");
  return fd;
}

int bound6(int type, const char* addr, int v6only) {
  int fd = ::socket(AF_INET6, type, 0);
  if (fd < 0) fail("no IPv6 sockets here", 77);
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  auto a = v6(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    fail(v6only ? "no IPv6 loopback here" : "no dual-stack sockets here", 77);
  return fd;
}

int connected4(int type, int port) {
  int fd = ::socket(AF_INET, type, 0);
  auto a = v4(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect");
  return fd;
}

}  // namespace

int main() {
  int listen4 = bound4(SOCK_STREAM);
  int listen6 = bound6(SOCK_STREAM, "::1", 1);
  int dual = bound6(SOCK_STREAM, "::ffff:127.0.0.1", 0);
  for (int fd : {listen4, listen6, dual})
    if (::listen(fd, 8) != 0) fail("listen");

  int client = connected4(SOCK_STREAM, port_of(dual));
  int accepted = ::accept(dual, nullptr, nullptr);
  if (accepted < 0) fail("accept");

  // The half-closed pair: the accepted side goes away, its peer reads the
  // end of the stream and stays in CLOSE_WAIT.
  int half = connected4(SOCK_STREAM, port_of(listen4));
  int gone = ::accept(listen4, nullptr, nullptr);
  if (gone < 0) fail("accept");
  // Its end is sent and acknowledged (FIN_WAIT2) before it is let go: the
  // peer reads the end of the stream before its acknowledgement has been
  // taken in on this side.
  if (::shutdown(gone, SHUT_WR) != 0) fail("shutdown");
  char byte;
  if (::read(half, &byte, 1) != 0) fail("end of stream");
  for (int waited = 0;; ++waited) {
    if (waited == 10000) fail("no acknowledgement of the end in 10 s");
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(gone, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) fail("TCP_INFO");
    if (info.tcpi_state == TCP_FIN_WAIT2) break;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 1);
  }
  ::close(gone);

  int udp4 = bound4(SOCK_DGRAM);
  int udp6 = bound6(SOCK_DGRAM, "::1", 1);
  int udp_client = connected4(SOCK_DGRAM, port_of(udp4));

  std::printf(
      "{\"pid\":%d,\"listen4\":%d,\"listen6\":%d,\"dual\":%d,\"client\":%d,\"half\":%d,\"udp4\":%d,\"udp6\":%d,"
      "\"udp_client\":%d}\n",
      static_cast<int>(::getpid()), port_of(listen4), port_of(listen6), port_of(dual), port_of(client),
      port_of(half), port_of(udp4), port_of(udp6), port_of(udp_client));
  std::fflush(stdout);
  while (::read(0, &byte, 1) > 0) {
  }
  (void)accepted;
  return 0;
}
