#!/usr/bin/env python3
"""A small HTTPS file server for the updater tests, on 127.0.0.1 only.

usage: https_server.py <folder> <certificate> <key>
Prints the port it listens on, then serves <folder>. A path under /cut/
announces the whole file but closes the connection after half of it; a
path under /flaky/ does that the first time only.
"""
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        prefix, _, name = self.path.lstrip("/").rpartition("/")
        cut = prefix == "cut" or (prefix == "flaky" and name not in ALREADY_CUT)
        if prefix == "flaky":
            ALREADY_CUT.add(name)
        path = os.path.join(FOLDER, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as handle:
            data = handle.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data[: len(data) // 2] if cut else data)
        self.wfile.flush()
        self.close_connection = True


ALREADY_CUT = set()
FOLDER = sys.argv[1]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
