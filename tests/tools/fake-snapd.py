#!/usr/bin/python3
"""A fixture snapd: answers HTTP GETs on a Unix socket from JSON files.

Usage: fake-snapd.py SOCKET FIXTURES LOG

FIXTURES/routes.json maps a request target ("/v2/find?select=refresh") or,
failing that, its path alone ("/v2/snaps") to a reply file in FIXTURES; the
HTTP status is the file's "status-code" (200 when it has none). Anything
else gets snapd's 404 error object. Every request line is appended to LOG.
Prints "ready" once the socket accepts connections.
"""
import http.server
import json
import os
import socketserver
import sys
import threading

NOT_FOUND = {"type": "error", "status-code": 404, "status": "Not Found",
             "result": {"message": "not found", "kind": "snap-not-found"}}


def main():
    sock, fixtures, log = sys.argv[1:4]
    with open(os.path.join(fixtures, "routes.json"), encoding="utf-8") as f:
        routes = json.load(f)
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with lock, open(log, "a", encoding="utf-8") as out:
                out.write(self.requestline + "\n")
            name = routes.get(self.path) or routes.get(self.path.split("?", 1)[0])
            if name:
                with open(os.path.join(fixtures, name), "rb") as f:
                    body = f.read()
                try:
                    status = int(json.loads(body).get("status-code", 200))
                except (ValueError, AttributeError):
                    status = 200
            else:
                body, status = json.dumps(NOT_FOUND).encode(), 404
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def log_message(self, *args):
            pass

    if os.path.exists(sock):
        os.unlink(sock)
    server = socketserver.ThreadingUnixStreamServer(sock, Handler)
    server.daemon_threads = True
    os.chmod(sock, 0o666)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
