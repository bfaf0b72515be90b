#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""A small HTTP server on 127.0.0.1 that misbehaves on purpose, for the
network tests. It serves the files of one folder and prints
"PORTS <http> <silent>" when it is ready; it stops when its standard input
closes. The silent port accepts connections and never answers (no HTTP, no
TLS handshake).

Paths of the HTTP port (NAME is a file of the folder):
  /file/NAME              the file, honouring Range
  /norange/NAME           the file whole with 200, whatever Range asks
  /norange-but-says-so/NAME
                          the same, with "Accept-Ranges: bytes"
  /stall-body/NAME?at=B&range=0
                          honours Range (with range=0: announces no ranges
                          and answers 200 from byte 0), but stalls at byte B
                          (default: half the file)
  /drop-file/NAME         honours Range; the first answer is cut off halfway
  /live/NAME?drop=KIND&every=BYTES&rate=B
                          the file once as an endless-looking chunked stream
                          (no length), each connection going on where the
                          last stopped, dropped every BYTES: KIND is between
                          (closed between two chunks), mid (closed inside a
                          chunk) or reset (TCP reset); after the last byte
                          every request gets 404. With rate, at B bytes per
                          second, as a broadcast comes.
  /live-stall/NAME        chunked, no length; stalls after half the file
  /trickle/NAME?rate=B    the file at B bytes per second
  /status/CODE            an empty answer with that status
  /loop                   redirects to itself
  /to-file?path=P         redirects to file://P
  /hls/NAME               as /file/, for playlists and segments
  /hls-stall/N/NAME       as /hls/, but segment N stalls halfway
  /hls-gone/N/NAME        as /hls/, but segment N and every later one get 404,
                          as from a server that went away
  /count/PATH             how many requests PATH had, as text
  /hls-live/PREFIX/index.m3u8
                          a live playlist over the segments PREFIXnnn.ts of
                          the folder, three at a time, one more each second;
                          the segments come from /hls/
"""

import http.server
import os
import re
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

FOLDER = sys.argv[1]
STOP = threading.Event()
LOCK = threading.Lock()
COUNTS = {}  # requests per path
LIVE_POSITION = {}  # where each live stream goes on
START = time.monotonic()
CHUNK = 4096


def stall():
    STOP.wait()


def read_file(name):
    with open(os.path.join(FOLDER, os.path.basename(name)), "rb") as f:
        return f.read()


def count(path):
    with LOCK:
        COUNTS[path] = COUNTS.get(path, 0) + 1
        return COUNTS[path]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_range(self, data, stop_at=None, cut_at=None, honour=True):
        """Answers with data, honouring Range unless told not to. Stalls once
        stop_at bytes of the file are sent, or closes the connection at
        cut_at."""
        start = 0
        match = re.match(r"bytes=(\d+)-", self.headers.get("Range", ""))
        if match and honour:
            start = min(int(match.group(1)), len(data))
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        if honour:
            self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(data) - start))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        end = len(data)
        if stop_at is not None:
            end = max(start, min(end, stop_at))
        if cut_at is not None:
            end = max(start, min(end, cut_at))
        self.wfile.write(data[start:end])
        self.wfile.flush()
        if stop_at is not None and end < len(data):
            stall()
        if cut_at is not None and end < len(data):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def reset(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def live(self, name, query, stall_half=False):
        data = read_file(name)
        key = self.path.split("?")[0]
        with LOCK:
            position = LIVE_POSITION.get(key, 0)
        if position >= len(data):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "video/mp2t")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        kind = query.get("drop", ["between"])[0]
        every = int(query.get("every", ["0"])[0])
        rate = int(query.get("rate", ["0"])[0])
        with LOCK:
            began = LIVE_POSITION.setdefault(key + "#began", time.monotonic())
        sent = 0
        while position < len(data):
            if rate:
                time.sleep(max(0.0, began + position / rate - time.monotonic()))
            piece = data[position:position + CHUNK]
            if stall_half and position >= len(data) // 2:
                stall()
                return
            if every and sent + len(piece) > every:
                if kind == "mid":
                    self.wfile.write(b"%x\r\n" % len(piece) + piece[: len(piece) // 2])
                    self.wfile.flush()
                    position += len(piece) // 2
                with LOCK:
                    LIVE_POSITION[key] = position
                if kind == "reset":
                    self.reset()
                else:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.flush()
            position += len(piece)
            sent += len(piece)
            with LOCK:
                LIVE_POSITION[key] = position
        # The stream is over: the connection closes and never comes back.
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def trickle(self, name, rate):
        data = read_file(name)
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        step = max(1, rate // 20)
        for offset in range(0, len(data), step):
            self.wfile.write(data[offset:offset + step])
            self.wfile.flush()
            time.sleep(step / rate)

    def hls_live(self, prefix):
        segments = sorted(f for f in os.listdir(FOLDER) if f.startswith(prefix) and f.endswith(".ts"))
        first = min(int(time.monotonic() - START), len(segments) - 3)
        lines = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:1",
                 "#EXT-X-MEDIA-SEQUENCE:%d" % first]
        for segment in segments[first:first + 3]:
            lines += ["#EXTINF:1.000000,", "/hls/" + segment]
        if first + 3 >= len(segments):
            lines.append("#EXT-X-ENDLIST")
        body = ("\n".join(lines) + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/vnd.apple.mpegurl")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.split("/")
        mode = parts[1] if len(parts) > 1 else ""
        name = parts[-1]
        calls = count(url.path)
        try:
            if mode in ("file", "hls"):
                self.send_range(read_file(name))
            elif mode in ("norange", "norange-but-says-so"):
                data = read_file(name)
                self.send_response(200)
                if mode == "norange-but-says-so":
                    self.send_header("Accept-Ranges", "bytes")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
            elif mode == "stall-body":
                data = read_file(name)
                self.send_range(data, stop_at=int(query.get("at", [len(data) // 2])[0]),
                                honour=query.get("range", ["1"])[0] != "0")
            elif mode == "drop-file":
                data = read_file(name)
                self.send_range(data, cut_at=len(data) // 2 if calls == 1 else None)
            elif mode == "live":
                self.live(name, query)
            elif mode == "live-stall":
                self.live(name, query, stall_half=True)
            elif mode == "trickle":
                self.trickle(name, int(query.get("rate", ["20000"])[0]))
            elif mode == "status":
                self.send_response(int(parts[2]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "loop":
                self.send_response(302)
                self.send_header("Location", "/loop")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "to-file":
                self.send_response(302)
                self.send_header("Location", "file://" + query["path"][0])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "hls-stall":
                data = read_file(name)
                stalled = name.endswith("%03d.ts" % int(parts[2]))
                self.send_range(data, stop_at=len(data) // 2 if stalled else None)
            elif mode == "hls-gone":
                match = re.search(r"(\d+)\.ts$", name)
                if match and int(match.group(1)) >= int(parts[2]):
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                else:
                    self.send_range(read_file(name))
            elif mode == "hls-live":
                self.hls_live(parts[2])
            elif mode == "count":
                with LOCK:
                    body = str(COUNTS.get(url.path[len("/count"):], 0)).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Silent(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.recv(65536)
        stall()


class SilentServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    web = Server(("127.0.0.1", 0), Handler)
    silent = SilentServer(("127.0.0.1", 0), Silent)
    for server in (web, silent):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORTS %d %d" % (web.server_address[1], silent.server_address[1]), flush=True)
    sys.stdin.read()
    STOP.set()
    os._exit(0)


if __name__ == "__main__":
    main()
