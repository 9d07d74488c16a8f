#!/usr/bin/python3
"""A scripted stand-in for a Velto device: HTTPS routes and a WSS event stream.

Usage:
  server.py --scenario FILE.json --certdir DIR --port-file PATH --record PATH
            [--port N] [--server-cert server|wronghost|chained] [--lifetime SECONDS] [--watch-stdin]

Listens on 127.0.0.1 only (an ephemeral port unless --port is given) and writes
the port to the port file once it accepts connections. Every request is
appended to the record file as one JSON line (bytes as base64). The process
ends by itself after --lifetime seconds, on SIGTERM or SIGINT, and, with
--watch-stdin, when its standard input reaches end of file (its parent died).

Scenario (JSON object; every key optional; unknown keys are refused):
  "routes": a list of routes, matched in order by method and by the request
    path as sent (still percent-encoded, without the query):
      {"method": "GET", "path": "/v1/system/info",
       "status": 200, "reason": "OK",            reason defaults to the standard one
       "headers": [["Set-Cookie", "a=1"], ...],  in order, repeats allowed
       one body of "json": VALUE | "body": TEXT | "body_base64": B64 |
                   "generated_size": N            (generated_bytes(N), streamed) |
                   "body_file": PATH              (the file's bytes, streamed)
       "chunked": true         send without Content-Length
       "cut_after": N          send N bytes of the body, then close the connection
       "delay": SECONDS        wait before answering
       "read_delay": SECONDS   wait before reading the request's body
       "read_rate": N          read the request's body at about N bytes a second
       "stall_after": N        send N bytes of the body, then nothing more, the
                               connection left open (for "hold", default 60 s)
       "trickle": [N, SECONDS] send the body N bytes at a time, SECONDS apart; a
                               client that leaves before all of it is sent is
                               recorded ("client_left" below)
       "content_length": TEXT  sent as the Content-Length in place of the body's
                               length; the connection closes after the body
       "times": N              answer at most N requests, then let later routes match
       "record_body": false}   keep only size and SHA-256 of the body (of a
                               multipart body: its size, and size and SHA-256
                               of each part), for uploads too large to keep;
                               bodies over 64 MiB are never kept whole
    Unmatched requests get 404 with a JSON error record.
  "ws": how GET /ws is answered (without it, /ws is an unmatched route):
      {"refuse": {ROUTE}}      answer the handshake like a route (e.g. status 401)
      {"actions": [...], "hold": SECONDS, "delay": SECONDS, "headers": [[NAME, VALUE], ...]}
    "headers" are added to the 101 answer, in order, repeats allowed (for
    example a subprotocol or an extension the client did not ask for).
    "delay" holds the handshake's answer back that long; once it is answered
    the entry {"kind": "ws_event", "event": "handshake_answered"} is recorded.
    After the handshake the actions run in order:
      {"text": T} {"json": V} {"binary_base64": B64} {"ping": T}
      {"sleep": SECONDS}
      {"wait_request": {"method": M, "path": P, "count": 1, "timeout": 10}}
          wait until the count-th such request has been answered
      {"close": {"code": 1000, "reason": ""}}   close handshake, ends the stream
          with "then": "abort", the connection is cut right after the frame
          (no TLS close); with "then": "stay", it is left open and silent
          for "hold" (default 10) seconds, whatever the client sends
      {"drop": true}           close the connection without a close frame
    Then the connection stays open and silent until the client leaves or
    "hold" (default 30) seconds pass. Frames the client sends are recorded.

Record entries (one JSON object each; "seq" numbers them in arrival order):
  {"kind": "http", "method", "path", "query" (raw), "headers": [[name, value], ...]
   as received, "body" (base64), "body_size", "body_sha256", "route" (index of
   the matched route or null), "status", and for multipart/form-data "parts":
   [{"name", "filename" (as written, not unescaped), "content_type", "headers",
   "data" (base64), "size", "sha256"}] or "multipart_error"}
  {"kind": "ws", ...the same request fields for the handshake..., "refused"}
  {"kind": "ws_message", "type": "text"|"binary"|"ping"|"pong"|"close",
   "data" (base64) or "code" and "reason"}         a frame sent by the client
  {"kind": "ws_event", "event": "ended", "close_code"}  the connection is over;
   close_code is the client's close code, 1006 when it sent none
  {"kind": "ws_event", "event": "wait_request_timed_out", "method", "path"}
  {"kind": "http_event", "event": "client_left", "method", "path", "sent"}
   the client went while a trickled body was being sent, after "sent" bytes

Control API on the same server (never recorded, never matched as routes):
  PUT /__control/scenario   body: a scenario; replaces it, clears the record and
                            drops open WebSocket connections
  GET /__control/record     the record since the last replacement, as a JSON list
"""

import argparse
import asyncio
import base64
import hashlib
import json
import logging
import os
import re
import signal
import ssl
import sys
from pathlib import Path

if __name__ == "__main__":
    # The pure-Python request parser can be told to accept repeated headers
    # (see serve()); the compiled one cannot.
    os.environ["AIOHTTP_NO_EXTENSIONS"] = "1"

import aiohttp.http_parser  # noqa: E402
from aiohttp import WSMsgType, web  # noqa: E402

CONTROL_PREFIX = "/__control/"
CHUNK = 256 * 1024
FILE_CHUNK = 1024 * 1024  # pieces of a body_file: large, so that serving is no bottleneck
KEEP_BODY_LIMIT = 64 * 1024 * 1024
WS_CLOSE_TIMEOUT = 5.0  # seconds to wait for the client's answer to a close frame

# generated_bytes(n) is the first n bytes of this 1 MiB block repeated: cheap to
# stream at any size, and hard to confuse with a shifted or repeated piece.
_BLOCK = b"".join(hashlib.sha256(i.to_bytes(4, "big")).digest() for i in range(32768))


def generated_chunks(size, chunk=CHUNK):
    offset = 0
    while offset < size:
        start = offset % len(_BLOCK)
        piece = _BLOCK[start:start + min(chunk, size - offset)]
        offset += len(piece)
        yield piece


def file_chunks(path, chunk=FILE_CHUNK):
    with open(path, "rb") as f:
        while piece := f.read(chunk):
            yield piece


def generated_bytes(size):
    return b"".join(generated_chunks(size, len(_BLOCK)))


def b64(data):
    return base64.b64encode(data).decode("ascii")


def header_params(value):
    """The parameters of a header value such as 'form-data; name="file"; filename="a"'.

    Quoted values are returned as they stand between the quotes, so a test
    sees exactly what the client wrote."""
    params = {}
    for match in re.finditer(r';\s*([^=;\s]+)\s*=\s*("((?:[^"\\]|\\.)*)"|[^;]*)', value):
        quoted = match.group(3)
        params[match.group(1).lower()] = quoted if quoted is not None else match.group(2).strip()
    return params


def describe_part(headers):
    """Name, filename and content type of a multipart part from its header list."""
    lookup = {name.lower(): value for name, value in headers}
    disposition = header_params(lookup.get("content-disposition", ""))
    return {"headers": [list(h) for h in headers],
            "name": disposition.get("name"),
            "filename": disposition.get("filename"),
            "content_type": lookup.get("content-type")}


def parse_multipart(body, boundary):
    """Splits a whole multipart/form-data body into parts; strict about its framing."""
    delimiter = b"\r\n--" + boundary.encode("latin-1")
    pieces = (b"\r\n" + body).split(delimiter)
    if len(pieces) < 3 or pieces[0] != b"":
        raise ValueError("body does not start with the boundary or has no closing boundary")
    if not pieces[-1].startswith(b"--"):
        raise ValueError("no closing boundary")
    parts = []
    for piece in pieces[1:-1]:
        if not piece.startswith(b"\r\n"):
            raise ValueError("boundary not followed by CRLF")
        head, sep, data = piece[2:].partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("part without the blank line after its headers")
        headers = []
        for line in head.split(b"\r\n") if head else []:
            name, colon, value = line.decode("latin-1").partition(":")
            if not colon:
                raise ValueError(f"malformed part header line {line!r}")
            headers.append((name.strip(), value.strip()))
        part = describe_part(headers)
        part.update(data=b64(data), size=len(data), sha256=hashlib.sha256(data).hexdigest())
        parts.append(part)
    return parts


class MultipartSink:
    """Splits a multipart/form-data body fed in pieces of any size, with the
    framing rules of parse_multipart, and describes each part by its size and
    SHA-256 without keeping its data."""

    def __init__(self, boundary):
        self.delimiter = b"\r\n--" + boundary
        self.parts = []
        self.state = "preamble"  # preamble, data, after (a delimiter), headers, done
        self.tail = b""           # data that may begin a delimiter
        self.head = bytearray()   # bytes after a delimiter, up to the part's data
        self.hash = None
        self.size = 0
        self.feed(b"\r\n")      # the first delimiter has no line break of its own

    def emit(self, data):
        if not data:
            return
        if self.state == "preamble":
            raise ValueError("body does not start with the boundary or has no closing boundary")
        self.size += len(data)
        self.hash.update(data)

    def end_part(self):
        if self.state != "data":
            return
        self.parts[-1].update(size=self.size, sha256=self.hash.hexdigest())

    def feed(self, chunk):
        chunk = bytes(chunk)
        pos, d = 0, self.delimiter
        while pos < len(chunk) or (self.state in ("after", "headers") and self.head):
            if self.state == "done":
                return  # the epilogue is ignored
            if self.state in ("preamble", "data"):
                if self.tail and len(chunk) - pos < len(d):
                    # A short piece: too little to judge the tail by; go on
                    # with the two together.
                    chunk, pos, self.tail = self.tail + chunk[pos:], 0, b""
                view = memoryview(chunk)
                if self.tail:
                    # A delimiter may straddle the previous piece's end.
                    window = self.tail + chunk[pos:pos + len(d) - 1]
                    i = window.find(d)
                    if 0 <= i < len(self.tail):
                        self.emit(self.tail[:i])
                        pos += i + len(d) - len(self.tail)
                        self.tail = b""
                        self.end_part()
                        self.state = "after"
                        continue
                    self.emit(self.tail)
                    self.tail = b""
                i = chunk.find(d, pos)
                if i >= 0:
                    self.emit(view[pos:i])
                    pos = i + len(d)
                    self.end_part()
                    self.state = "after"
                    continue
                keep = max(len(chunk) - (len(d) - 1), pos)
                self.emit(view[pos:keep])
                self.tail = chunk[keep:]
                return
            self.head += chunk[pos:]
            pos = len(chunk)
            if self.state == "after":
                if len(self.head) < 2:
                    return
                if self.head.startswith(b"--"):
                    self.state = "done"
                    return
                if not self.head.startswith(b"\r\n"):
                    raise ValueError("boundary not followed by CRLF")
                del self.head[:2]
                self.state = "headers"
            end = self.head.find(b"\r\n\r\n")
            blank_first = self.head.startswith(b"\r\n")  # a part without headers
            if blank_first:
                end = 0
            if end < 0:
                if len(self.head) > 65536:
                    raise ValueError("part without the blank line after its headers")
                return
            headers = []
            for line in bytes(self.head[:end]).split(b"\r\n") if end else []:
                name, colon, value = line.decode("latin-1").partition(":")
                if not colon:
                    raise ValueError(f"malformed part header line {line!r}")
                headers.append((name.strip(), value.strip()))
            rest = bytes(self.head[end + (2 if blank_first else 4):])
            self.head = bytearray()
            self.parts.append(describe_part(headers))
            self.hash, self.size, self.state = hashlib.sha256(), 0, "data"
            chunk, pos = rest, 0

    def finish(self):
        if self.state != "done":
            raise ValueError("body does not start with the boundary or has no closing boundary"
                             if self.state == "preamble" else "no closing boundary")


ROUTE_KEYS = {"method", "path", "status", "reason", "headers", "json", "body", "body_base64",
              "generated_size", "body_file", "chunked", "cut_after", "delay", "times", "record_body",
              "read_delay", "read_rate", "stall_after", "content_length", "hold", "trickle"}
WS_KEYS = {"refuse", "actions", "hold", "delay", "headers"}
ACTION_KEYS = {"text", "json", "binary_base64", "ping", "sleep", "wait_request", "close", "drop"}


def check_scenario(scenario):
    """Rejects misspelt keys at once, rather than leaving a test to wonder why
    the device ignored them."""
    def unknown(given, known, where):
        if not isinstance(given, dict) or set(given) - known:
            raise ValueError(f"{where}: unknown keys {sorted(set(given) - known)} in {given!r}"
                             if isinstance(given, dict) else f"{where}: not an object: {given!r}")
    unknown(scenario, {"routes", "ws"}, "scenario")
    for route in scenario.get("routes", []):
        unknown(route, ROUTE_KEYS, "route")
        if "path" not in route:
            raise ValueError(f"route without a path: {route!r}")
    if "ws" in scenario:
        unknown(scenario["ws"], WS_KEYS, "ws")
        if "refuse" in scenario["ws"]:
            unknown(scenario["ws"]["refuse"], ROUTE_KEYS, "ws refuse")
        for action in scenario["ws"].get("actions", []):
            unknown(action, ACTION_KEYS, "ws action")
            if len(action) != 1:
                raise ValueError(f"ws action must have exactly one key: {action!r}")


class Device:
    def __init__(self, scenario, record_path):
        self.record_path = Path(record_path)
        self.changed = asyncio.Condition()
        self.websockets = set()
        self.generation = 0
        self.replace(scenario)

    # --- scenario and record -------------------------------------------------

    def replace(self, scenario):
        check_scenario(scenario)
        self.scenario = scenario
        self.uses = {}
        self.entries = []
        self.generation += 1
        self.record_path.write_text("")
        for transport in list(self.websockets):
            transport.close()
        self.websockets.clear()

    async def record(self, entry):
        entry["seq"] = len(self.entries)
        self.entries.append(entry)
        with self.record_path.open("a") as out:
            out.write(json.dumps({k: v for k, v in entry.items() if not k.startswith("_")}) + "\n")
        async with self.changed:
            self.changed.notify_all()
        return entry

    async def mark_answered(self, entry):
        entry["_answered"] = True
        async with self.changed:
            self.changed.notify_all()

    async def wait_answered(self, method, path, count, timeout):
        def enough():
            return sum(1 for e in self.entries if e["kind"] == "http" and e.get("_answered")
                       and e["method"] == method and e["path"] == path) >= count
        async with self.changed:
            try:
                await asyncio.wait_for(self.changed.wait_for(enough), timeout)
                return True
            except asyncio.TimeoutError:
                return False

    def match(self, method, path):
        for index, route in enumerate(self.scenario.get("routes", [])):
            if route.get("method", "GET").upper() != method or route.get("path") != path:
                continue
            if "times" in route and self.uses.get(index, 0) >= route["times"]:
                continue
            self.uses[index] = self.uses.get(index, 0) + 1
            return index, route
        return None, None

    # --- requests ------------------------------------------------------------

    async def handle(self, request):
        path, _, query = request.raw_path.partition("?")
        if path.startswith(CONTROL_PREFIX):
            return await self.control(request, path[len(CONTROL_PREFIX):])
        entry = {"kind": "http", "method": request.method, "path": path, "query": query,
                 "headers": [[k.decode("latin-1"), v.decode("latin-1")]
                             for k, v in request.raw_headers]}
        if path == "/ws" and request.method == "GET" and "ws" in self.scenario:
            entry["kind"] = "ws"
            return await self.websocket(request, entry)
        index, route = self.match(request.method, path)
        if route is not None and route.get("read_delay"):
            await asyncio.sleep(route["read_delay"])
        await self.read_body(request, entry, route is None or route.get("record_body", True),
                             rate=route.get("read_rate") if route else None)
        entry["route"] = index
        if route is None:
            route = {"status": 404, "json": {"error": {
                "statusCode": 404, "reason": "Not Found",
                "message": f"fake device: no route for {request.method} {path}"}}}
        entry["status"] = route.get("status", 200)
        await self.record(entry)
        try:
            return await self.reply(request, route)
        finally:
            await self.mark_answered(entry)

    async def read_body(self, request, entry, keep, rate=None):
        content_type = request.headers.get("Content-Type", "")
        multipart = content_type.lower().startswith("multipart/form-data")
        if multipart and not keep:
            return await self.read_multipart_streaming(request, entry, rate)
        digest, size, kept = hashlib.sha256(), 0, []
        async for chunk in request.content.iter_chunked(CHUNK if rate is None else max(1, min(CHUNK, rate // 10))):
            if rate is not None:
                await asyncio.sleep(len(chunk) / rate)
            digest.update(chunk)
            size += len(chunk)
            if keep and size <= KEEP_BODY_LIMIT:
                kept.append(chunk)
        keep = keep and size <= KEEP_BODY_LIMIT
        entry.update(body_size=size, body_sha256=digest.hexdigest())
        if not keep:
            return
        body = b"".join(kept)
        entry["body"] = b64(body)
        if multipart:
            boundary = header_params(content_type).get("boundary")
            try:
                if not boundary:
                    raise ValueError("no boundary parameter")
                entry["parts"] = parse_multipart(body, boundary)
            except ValueError as error:
                entry["multipart_error"] = str(error)

    async def read_multipart_streaming(self, request, entry, rate=None):
        """Describes the parts of a body too large to keep as it arrives, in
        the pieces the connection delivers, without copying them."""
        boundary = header_params(request.headers.get("Content-Type", "")).get("boundary")
        if not boundary:
            entry["multipart_error"] = "no boundary parameter"
            entry["body_size"] = 0
            async for chunk in request.content.iter_any():
                entry["body_size"] += len(chunk)
            return
        sink = MultipartSink(boundary.encode("latin-1"))
        size = 0
        try:
            async for chunk in request.content.iter_any():
                if rate is not None:
                    await asyncio.sleep(len(chunk) / rate)
                size += len(chunk)
                sink.feed(chunk)
            sink.finish()
        except ValueError as error:
            entry["multipart_error"] = str(error)
            async for chunk in request.content.iter_any():
                size += len(chunk)
        entry["body_size"] = size
        if "multipart_error" not in entry:
            entry["parts"] = sink.parts

    async def reply(self, request, route):
        if route.get("delay"):
            await asyncio.sleep(route["delay"])
        response = web.StreamResponse(status=route.get("status", 200), reason=route.get("reason"))
        for name, value in route.get("headers", []):
            response.headers.add(name, value)
        if "json" in route:
            body, default_type = [json.dumps(route["json"]).encode()], "application/json"
            size = len(body[0])
        elif "generated_size" in route:
            size = route["generated_size"]
            body, default_type = generated_chunks(size), "application/octet-stream"
        elif "body_file" in route:
            size = os.path.getsize(route["body_file"])
            body, default_type = file_chunks(route["body_file"]), "application/octet-stream"
        elif "body_base64" in route:
            body, default_type = [base64.b64decode(route["body_base64"])], "application/octet-stream"
            size = len(body[0])
        else:
            body, default_type = [route.get("body", "").encode()], "text/plain; charset=utf-8"
            size = len(body[0])
        if "Content-Type" not in response.headers:
            response.headers["Content-Type"] = default_type
        if "content_length" in route:
            # Written as given, unchecked: the body's end is the connection's.
            response._length_check = False
            response.force_close()
            response.headers["Content-Length"] = route["content_length"]
        elif route.get("chunked"):
            response.enable_chunked_encoding()
        else:
            response.content_length = size
        await response.prepare(request)
        limit = route.get("cut_after", route.get("stall_after", size))
        sent = 0
        for chunk in body:
            piece = chunk[:limit - sent]
            if piece and "trickle" in route:
                sent = await self.trickle(request, response, piece, sent, *route["trickle"])
                if sent is None:
                    return response  # the client went; nothing more to send
            elif piece:
                await response.write(piece)
                sent += len(piece)
            if sent >= limit:
                break
        if "stall_after" in route:
            # Nothing more, the connection kept: a transfer that stalls.
            await asyncio.sleep(route.get("hold", 60))
            return response
        if "cut_after" in route:
            # Closing flushes what was written, then ends the connection short of
            # the promised length: an interrupted transfer for the client.
            if request.transport is not None:
                request.transport.close()
            return response
        await response.write_eof()
        return response

    async def trickle(self, request, response, data, sent, size, pause):
        """Writes data `size` bytes at a time, `pause` seconds apart, after the
        `sent` bytes of the body before it; gives the bytes sent by then, or
        None when the client went meanwhile (which is recorded)."""
        try:
            for start in range(0, len(data), size):
                if sent:
                    await asyncio.sleep(pause)
                piece = data[start:start + size]
                await response.write(piece)
                sent += len(piece)
        except (ConnectionError, asyncio.CancelledError) as gone:
            await self.record({"kind": "http_event", "event": "client_left", "method": request.method,
                               "path": request.raw_path.partition("?")[0], "sent": sent})
            if isinstance(gone, asyncio.CancelledError):
                raise
            return None
        return sent

    # --- WebSocket -----------------------------------------------------------

    async def websocket(self, request, entry):
        spec = self.scenario["ws"]
        entry["refused"] = "refuse" in spec
        await self.record(entry)
        if "refuse" in spec:
            return await self.reply(request, spec["refuse"])
        if spec.get("delay"):
            await asyncio.sleep(spec["delay"])
        ws = web.WebSocketResponse(autoping=False, autoclose=False, compress=False)
        # The handshake's own headers are merged into these; a client that asks
        # for no subprotocol and no extension gets none from it to replace them.
        for name, value in spec.get("headers", []):
            ws.headers.add(name, value)
        try:
            await ws.prepare(request)
        except web.HTTPException as error:
            await self.record({"kind": "ws_event", "event": "handshake_failed", "reason": error.text})
            raise
        if spec.get("delay"):
            await self.record({"kind": "ws_event", "event": "handshake_answered"})
        await EventStream(self, ws, request.transport).run(spec)
        return ws

    # --- control -------------------------------------------------------------

    async def control(self, request, action):
        if action == "scenario" and request.method == "PUT":
            try:
                self.replace(await request.json())
            except ValueError as error:
                return web.json_response({"error": str(error)}, status=400)
            return web.json_response({"ok": True})
        if action == "record" and request.method == "GET":
            return web.json_response([{k: v for k, v in e.items() if not k.startswith("_")}
                                      for e in self.entries])
        return web.json_response({"error": f"unknown control request {request.method} {action}"},
                                 status=404)


class EventStream:
    """One accepted /ws connection: runs the scripted actions and records what
    the client sends, until one side closes."""

    NAMES = {WSMsgType.TEXT: "text", WSMsgType.BINARY: "binary",
             WSMsgType.PING: "ping", WSMsgType.PONG: "pong"}

    def __init__(self, device, ws, transport):
        self.device, self.ws, self.transport = device, ws, transport
        self.generation = device.generation
        self.close_sent = False
        self.client_close_code = None
        self.reader = None

    def current(self):
        return self.generation == self.device.generation

    async def run(self, spec):
        self.device.websockets.add(self.transport)
        self.reader = asyncio.create_task(self.read_client_frames())
        try:
            if not await self.run_actions(spec.get("actions", [])):
                await asyncio.wait([self.reader], timeout=spec.get("hold", 30))
                await self.close(1000, "")
        except ConnectionError:
            pass
        finally:
            self.reader.cancel()
            self.transport.close()
            self.device.websockets.discard(self.transport)
            if self.current():
                await self.device.record({"kind": "ws_event", "event": "ended",
                                          "close_code": self.client_close_code or 1006})

    async def close(self, code, reason):
        """Starts the closing handshake and waits for the client's answer."""
        if not self.close_sent and not self.transport.is_closing():
            self.close_sent = True
            # Only the frame: aiohttp's close() would then read exactly one frame
            # itself, taking a pong still in flight for a failed close and hiding
            # the client's answer from the record.
            await self.ws._writer.close(code, reason.encode())
        await asyncio.wait([self.reader], timeout=WS_CLOSE_TIMEOUT)

    async def run_actions(self, actions):
        """Runs the scripted actions; True when one of them ended the connection."""
        for action in actions:
            if not self.current() or self.transport.is_closing() or self.reader.done():
                return True
            if "text" in action:
                await self.ws.send_str(action["text"])
            elif "json" in action:
                await self.ws.send_str(json.dumps(action["json"]))
            elif "binary_base64" in action:
                await self.ws.send_bytes(base64.b64decode(action["binary_base64"]))
            elif "ping" in action:
                await self.ws.ping(action["ping"].encode())
            elif "sleep" in action:
                await asyncio.sleep(action["sleep"])
            elif "wait_request" in action:
                wait = action["wait_request"]
                method = wait.get("method", "GET").upper()
                if not await self.device.wait_answered(method, wait["path"], wait.get("count", 1),
                                                       wait.get("timeout", 10)):
                    await self.device.record({"kind": "ws_event", "event": "wait_request_timed_out",
                                              "method": method, "path": wait["path"]})
                    return False
            elif "close" in action:
                close = action["close"] if isinstance(action["close"], dict) else {}
                then = close.get("then")
                if then is None:
                    await self.close(close.get("code", 1000), close.get("reason", ""))
                    return True
                self.close_sent = True
                await self.ws._writer.close(close.get("code", 1000), close.get("reason", "").encode())
                if then == "abort":
                    self.transport.abort()
                    return True
                if then != "stay":
                    raise ValueError(f"unknown close ending {then!r}")
                await asyncio.sleep(close.get("hold", 10))
                return True
            elif "drop" in action:
                self.transport.close()
                return True
            else:
                raise ValueError(f"unknown WebSocket action {action!r}")
        return False

    async def read_client_frames(self):
        while True:
            message = await self.ws.receive()
            if message.type == WSMsgType.CLOSE:
                self.client_close_code = message.data
                await self.device.record({"kind": "ws_message", "type": "close",
                                          "code": message.data, "reason": message.extra or ""})
                if not self.close_sent:  # the client began the closing handshake: answer it
                    self.close_sent = True
                    await self.ws.close(code=message.data)
                return
            if message.type not in self.NAMES:  # the connection is gone or broke the protocol
                return
            data = message.data.encode() if isinstance(message.data, str) else message.data
            await self.device.record({"kind": "ws_message", "type": self.NAMES[message.type],
                                      "data": b64(data or b"")})


async def serve(args):
    # A repeated Content-Type, Host or User-Agent is a client fault that the tests
    # must see in the record, not a 400 from the parser; only the headers that
    # frame the body stay unique.
    aiohttp.http_parser.SINGLETON_HEADERS = frozenset({"content-length", "transfer-encoding"})
    scenario = json.loads(Path(args.scenario).read_text()) if args.scenario else {}
    device = Device(scenario, args.record)
    app = web.Application()
    app.router.add_route("*", "/{tail:.*}", device.handle)
    runner = web.AppRunner(app, access_log=None, handle_signals=False)
    await runner.setup()
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    certdir = Path(args.certdir)
    tls.load_cert_chain(certdir / f"{args.server_cert}.crt", certdir / f"{args.server_cert}.key")
    site = web.TCPSite(runner, "127.0.0.1", args.port, ssl_context=tls, shutdown_timeout=1.0)
    await site.start()

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    if args.watch_stdin:
        def on_stdin():
            if not os.read(0, 4096):
                loop.remove_reader(0)
                stop.set()
        loop.add_reader(0, on_stdin)

    port = runner.addresses[0][1]
    temporary = Path(f"{args.port_file}.tmp")
    temporary.write_text(f"{port}\n")
    os.replace(temporary, args.port_file)
    try:
        await asyncio.wait_for(stop.wait(), args.lifetime)
    except asyncio.TimeoutError:
        print(f"fake device: lifetime of {args.lifetime} s over, stopping", file=sys.stderr)
    await asyncio.wait_for(runner.cleanup(), 5)


def main():
    parser = argparse.ArgumentParser(description="Scripted fake Velto device (HTTPS and WSS).")
    parser.add_argument("--scenario", help="scenario JSON file (default: no routes)")
    parser.add_argument("--certdir", required=True, help="directory filled by certs.py")
    parser.add_argument("--server-cert", default="server", choices=["server", "wronghost", "chained"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--record", required=True, help="JSON-lines file of received requests")
    parser.add_argument("--lifetime", type=float, default=1800.0)
    parser.add_argument("--watch-stdin", action="store_true")
    logging.basicConfig(level=logging.WARNING, format="fake device: %(levelname)s %(name)s: %(message)s")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
