#!/usr/bin/python3
"""Test-only stand-ins for the two outside services, for tests/net/netns-run.

  responder.py http  PORT READY            GET / answers 204
  responder.py https PORT READY CERT KEY   GET /__down?bytes=N sends N zero
                                           bytes; POST /__up reads the body

Binds 127.0.0.1 only. Writes one line to the READY fifo once it listens.
"""
import http.server
import socketserver
import ssl
import sys
from urllib.parse import parse_qs, urlsplit

CHUNK = bytes(256 * 1024)
MAX_DOWN = 1 << 31


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Check(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class Speed(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path != "/__down":
            return self.refuse(404)
        try:
            n = int(parse_qs(url.query).get("bytes", ["0"])[0])
        except ValueError:
            return self.refuse(400)
        if n < 0 or n > MAX_DOWN:
            return self.refuse(400)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        view = memoryview(CHUNK)
        while n > 0:
            k = min(n, len(CHUNK))
            self.wfile.write(view[:k])
            n -= k

    def do_POST(self):
        if urlsplit(self.path).path != "/__up":
            return self.refuse(404)
        left = int(self.headers.get("Content-Length", "0"))
        while left > 0:
            got = self.rfile.read(min(left, len(CHUNK)))
            if not got:
                break
            left -= len(got)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def refuse(self, code):
        self.send_response(code)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    kind, port, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    server = Server(("127.0.0.1", port), Check if kind == "http" else Speed)
    if kind == "https":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[4], sys.argv[5])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(ready, "w") as f:
        f.write("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
