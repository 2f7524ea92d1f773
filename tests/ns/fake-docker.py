#!/usr/bin/python3
"""A stand-in Docker Engine on a Unix socket, answering from a fixture case.

usage: fake-docker.py SOCKET CASE_DIR [READY_FIFO]

CASE_DIR/routes.json maps "METHOD /path?query" to a reply; a key ending in
"*" matches every request line that begins with the rest. A reply holds:
  status   HTTP status (200)
  headers  extra header lines {name: value}
  body     a JSON value, sent as JSON
  text     a text, sent as it is
  file     a file of CASE_DIR, sent as it is
  frames   [[stream, text], ...]: the engine's multiplexed log stream
  framing  "length" (default), "chunked" or "close"
  delay_ms wait before answering
  hang     never answer (hold the connection open)
A request line with no route gets 404 {"message": "page not found"}.
Each request line is appended to the file named by NS_LOG when it is set.
"""
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time

LOG_LOCK = threading.Lock()


def load_routes(case_dir):
    with open(os.path.join(case_dir, "routes.json"), "rb") as f:
        return json.load(f)


def find_route(routes, line):
    if line in routes:
        return routes[line]
    best = None
    for key, reply in routes.items():
        if key.endswith("*") and line.startswith(key[:-1]):
            if best is None or len(key) > len(best[0]):
                best = (key, reply)
    return best[1] if best else None


def payload(case_dir, reply):
    if "frames" in reply:
        out = b""
        for stream, text in reply["frames"]:
            data = text.encode("utf-8")
            out += struct.pack(">BxxxI", stream, len(data)) + data
        return out
    if "file" in reply:
        with open(os.path.join(case_dir, reply["file"]), "rb") as f:
            return f.read()
    if "text" in reply:
        return reply["text"].encode("utf-8")
    if "body" in reply:
        return json.dumps(reply["body"]).encode("utf-8")
    return b""


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        raw = b""
        while b"\r\n\r\n" not in raw:
            chunk = sock.recv(65536)
            if not chunk:
                return
            raw += chunk
        head, _, rest = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path = (lines[0].split(" ") + ["", ""])[:2]
        length = 0
        for h in lines[1:]:
            name, _, value = h.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip() or "0")
        while len(rest) < length:
            chunk = sock.recv(65536)
            if not chunk:
                break
            rest += chunk
        line = method + " " + path
        log = os.environ.get("NS_LOG")
        if log:
            with LOG_LOCK, open(log, "a") as f:
                f.write(line + "\n")
        server = self.server
        reply = find_route(server.routes, line)
        if reply is None:
            reply = {"status": 404, "body": {"message": "page not found"}}
        if reply.get("hang"):
            while not server.stopping.wait(0.2):
                pass
            return
        if reply.get("delay_ms"):
            time.sleep(reply["delay_ms"] / 1000.0)
        body = payload(server.case_dir, reply)
        status = int(reply.get("status", 200))
        framing = reply.get("framing", "length")
        out = "HTTP/1.1 %d X\r\n" % status
        ctype = "application/vnd.docker.multiplexed-stream" if "frames" in reply else "application/json"
        out += "Content-Type: %s\r\n" % ctype
        for name, value in reply.get("headers", {}).items():
            out += "%s: %s\r\n" % (name, value)
        if framing == "chunked":
            out += "Transfer-Encoding: chunked\r\n\r\n"
            data = out.encode("latin-1")
            for i in range(0, len(body), 4096):
                piece = body[i:i + 4096]
                data += b"%x\r\n" % len(piece) + piece + b"\r\n"
            data += b"0\r\n\r\n"
        elif framing == "close":
            data = (out + "Connection: close\r\n\r\n").encode("latin-1") + body
        else:
            if status not in (204, 304):
                out += "Content-Length: %d\r\n" % len(body)
            data = (out + "\r\n").encode("latin-1") + (b"" if status in (204, 304) else body)
        try:
            sock.sendall(data)
        except OSError:
            pass


class Server(socketserver.ThreadingUnixStreamServer):
    daemon_threads = True
    request_queue_size = 128


def main():
    sock_path, case_dir = sys.argv[1], sys.argv[2]
    ready = sys.argv[3] if len(sys.argv) > 3 else None
    try:
        os.unlink(sock_path)
    except FileNotFoundError:
        pass
    server = Server(sock_path, Handler)
    server.routes = load_routes(case_dir)
    server.case_dir = case_dir
    server.stopping = threading.Event()
    # Any user may connect unless the caller narrows it, as a test of the
    # permission answer does.
    os.chmod(sock_path, 0o666)
    if ready:
        with open(ready, "w") as f:
            f.write("ready\n")
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.stopping.set()


if __name__ == "__main__":
    main()
