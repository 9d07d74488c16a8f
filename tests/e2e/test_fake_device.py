"""Checks the fake device itself, with Python's own HTTP and WebSocket clients.

Every end-to-end test of velto relies on what the device answers and records,
so a fault here would hide or fake a fault of the client.
"""

import asyncio
import hashlib
import http.client
import json
import ssl
import subprocess
import sys
import time

import aiohttp
import pytest

from harness import PYTHON, SERVER, Velto, generated_bytes, header_values, route
from server import MultipartSink, parse_multipart  # noqa: E402  (on the path through harness)

ERROR_RECORD = {"error": {"statusCode": 409, "reason": "Conflict", "message": "busy"}}


def fetch(device, method, path, body=None, headers=None):
    connection = device.connection()
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response, response.read()
    finally:
        connection.close()


# --- HTTP routes -------------------------------------------------------------

@pytest.mark.parametrize("scripted, status, reason, content_type, body", [
    (route("GET", "/v1/system/info", json={"version": "1.2.3"}),
     200, "OK", "application/json", b'{"version": "1.2.3"}'),
    (route("POST", "/v1/dut", 201, body="made"), 201, "Created", "text/plain; charset=utf-8", b"made"),
    (route("GET", "/bin", body=b"\x00\xff\x00\r\n"), 200, "OK", "application/octet-stream",
     b"\x00\xff\x00\r\n"),
    (route("PUT", "/x", 409, json=ERROR_RECORD), 409, "Conflict", "application/json",
     json.dumps(ERROR_RECORD).encode()),
    (route("GET", "/odd", 299, body=""), 299, "", "text/plain; charset=utf-8", b""),
    (route("GET", "/liar", 500, reason="Totally Fine", body="x"), 500, "Totally Fine",
     "text/plain; charset=utf-8", b"x"),
    (route("GET", "/typed", headers=[("Content-Type", "text/plain; charset=latin-1")], body="é"),
     200, "OK", "text/plain; charset=latin-1", "é".encode()),
])
def test_route_answers_as_scripted(device, scripted, status, reason, content_type, body):
    device.load({"routes": [scripted]})
    response, data = fetch(device, scripted["method"], scripted["path"])
    assert (response.status, response.reason) == (status, reason)
    assert response.getheader("Content-Type") == content_type
    assert data == body


def test_route_matches_method_and_path_without_query(device):
    device.load({"routes": [route("GET", "/v1/dut", body="get"),
                            route("DELETE", "/v1/dut", body="delete")]})
    assert fetch(device, "GET", "/v1/dut?x=1")[1] == b"get"
    assert fetch(device, "DELETE", "/v1/dut")[1] == b"delete"
    response, data = fetch(device, "GET", "/v1/dut/")
    assert response.status == 404
    assert json.loads(data)["error"]["statusCode"] == 404
    assert [r["route"] for r in device.requests()] == [0, 1, None]


def test_times_hands_later_requests_to_the_next_route(device):
    device.load({"routes": [route("GET", "/state", body="busy", times=2),
                            route("GET", "/state", body="idle")]})
    assert [fetch(device, "GET", "/state")[1] for _ in range(4)] == [b"busy", b"busy", b"idle", b"idle"]


def test_headers_are_sent_in_order_with_repeats(device):
    cookies = [("Set-Cookie", "session=abc; Expires=Wed, 01 Jan 2100 00:00:00 GMT; Path=/"),
               ("Set-Cookie", "other=1; Path=/"), ("X-Extra", "yes")]
    device.load({"routes": [route("POST", "/login", headers=cookies)]})
    response, _ = fetch(device, "POST", "/login")
    sent = [(k, v) for k, v in response.getheaders() if k in ("Set-Cookie", "X-Extra")]
    assert sent == cookies


@pytest.mark.parametrize("scenario", [
    {"routes": [route("GET", "/x", cut_at=3)]},
    {"routes": [{"method": "GET"}]},
    {"ws": {"actions": [{"text": "a", "sleep": 1}]}},
    {"ws": {"actions": [{"push": "a"}]}},
    {"rotues": []},
])
def test_misspelt_scenario_is_refused_and_the_old_one_kept(device, scenario):
    device.load({"routes": [route("GET", "/x", body="old")]})
    with pytest.raises(RuntimeError, match="400"):
        device.load(scenario)
    assert fetch(device, "GET", "/x")[1] == b"old"


def test_delay_holds_the_answer(device):
    device.load({"routes": [route("GET", "/slow", body="late", delay=0.3)]})
    started = time.monotonic()
    assert fetch(device, "GET", "/slow")[1] == b"late"
    assert time.monotonic() - started >= 0.3


# --- recording ---------------------------------------------------------------

def test_request_is_recorded_as_received(device):
    device.load({"routes": [route("PATCH", "/v1/fixture/test-scripts/u%2Fv/tags/a%20b")]})
    connection = device.connection()
    connection.putrequest("PATCH", "/v1/fixture/test-scripts/u%2Fv/tags/a%20b?label=x%26y&z=",
                          skip_accept_encoding=True)
    for name, value in [("Authorization", "Bearer t0k"), ("Content-Type", "application/json"),
                        ("Content-Type", "application/json"), ("Content-Length", "9")]:
        connection.putheader(name, value)
    connection.endheaders(b'{"a":"\x00"}'[:9])
    assert connection.getresponse().status == 200
    connection.close()

    [request] = device.requests()
    assert request["method"] == "PATCH"
    assert request["path"] == "/v1/fixture/test-scripts/u%2Fv/tags/a%20b"
    assert request["query"] == "label=x%26y&z="
    assert [k for k, _ in request["headers"]] == [
        "Host", "Authorization", "Content-Type", "Content-Type", "Content-Length"]
    assert header_values(request, "content-type") == ["application/json"] * 2
    assert request["body"] == b'{"a":"\x00"}'[:9]
    assert request["body_sha256"] == hashlib.sha256(request["body"]).hexdigest()
    assert device.file_records() == device.records()


def test_unmatched_requests_are_recorded_too(device):
    fetch(device, "GET", "/nowhere?a=1")
    [request] = device.requests()
    assert (request["path"], request["query"], request["route"], request["status"]) == (
        "/nowhere", "a=1", None, 404)


def test_load_clears_the_record(device):
    fetch(device, "GET", "/one")
    device.load({})
    fetch(device, "GET", "/two")
    assert [r["path"] for r in device.requests()] == ["/two"]
    assert [r["path"] for r in device.file_records()] == ["/two"]


def multipart(boundary, parts, closing=True):
    body = b""
    for headers, data in parts:
        body += b"--" + boundary + b"\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n"
        body += data + b"\r\n"
    return body + (b"--" + boundary + b"--\r\n" if closing else b"")


FILE_BYTES = b"\x00\x01--boundary\r\n\xff" * 3
UPLOAD = multipart(b"XyZ", [
    ([b'Content-Disposition: form-data; name="file"; filename="dir/a%22b.bin"',
      b"Content-Type: application/octet-stream"], FILE_BYTES),
    ([b'Content-Disposition: form-data; name="label"'], b"nightly"),
    ([b'Content-Disposition: form-data; name="version"'], b""),
])


@pytest.mark.parametrize("record_body", [True, False])
def test_multipart_parts_are_recorded(device, record_body):
    device.load({"routes": [route("POST", "/v1/dut/binary-images", 201, json={"requestUuid": "r"},
                                  record_body=record_body)]})
    response, _ = fetch(device, "POST", "/v1/dut/binary-images", body=UPLOAD,
                        headers={"Content-Type": "multipart/form-data; boundary=XyZ"})
    assert response.status == 201
    [request] = device.requests()
    described = [(p["name"], p["filename"], p["content_type"], p["size"], p["sha256"])
                 for p in request["parts"]]
    assert described == [
        ("file", "dir/a%22b.bin", "application/octet-stream", len(FILE_BYTES),
         hashlib.sha256(FILE_BYTES).hexdigest()),
        ("label", None, None, 7, hashlib.sha256(b"nightly").hexdigest()),
        ("version", None, None, 0, hashlib.sha256(b"").hexdigest()),
    ]
    if record_body:
        assert [p["data"] for p in request["parts"]] == [FILE_BYTES, b"nightly", b""]
        assert request["body"] == UPLOAD
        assert request["parts"][0]["headers"] == [
            ["Content-Disposition", 'form-data; name="file"; filename="dir/a%22b.bin"'],
            ["Content-Type", "application/octet-stream"]]
    else:
        assert "body" not in request and "data" not in request["parts"][0]


@pytest.mark.parametrize("body, content_type", [
    (multipart(b"XyZ", [([b'Content-Disposition: form-data; name="a"'], b"1")], closing=False),
     "multipart/form-data; boundary=XyZ"),
    (b"--XyZ\r\nno blank line\r\n--XyZ--\r\n", "multipart/form-data; boundary=XyZ"),
    (UPLOAD, "multipart/form-data"),
])
@pytest.mark.parametrize("record_body", [True, False])
def test_malformed_multipart_is_reported_not_hidden(device, body, content_type, record_body):
    device.load({"routes": [route("POST", "/upload", record_body=record_body)]})
    fetch(device, "POST", "/upload", body=body, headers={"Content-Type": content_type})
    [request] = device.requests()
    assert request["multipart_error"] and "parts" not in request
    assert request["body_size"] == len(body)
    if record_body:
        assert request["body"] == body


def test_streamed_multipart_is_split_wherever_its_pieces_end():
    # An upload too large to keep is split as it arrives: a delimiter or a
    # part's headers may straddle any two pieces.
    expected = [{k: v for k, v in p.items() if k != "data"} for p in parse_multipart(UPLOAD, "XyZ")]

    def split(pieces):
        sink = MultipartSink(b"XyZ")
        for piece in pieces:
            sink.feed(piece)
        sink.finish()
        return sink.parts

    for i in range(len(UPLOAD) + 1):
        for j in range(i, len(UPLOAD) + 1, 7):
            assert split([UPLOAD[:i], UPLOAD[i:j], UPLOAD[j:]]) == expected, (i, j)
    assert split([UPLOAD[i:i + 1] for i in range(len(UPLOAD))]) == expected


def test_cookies_set_by_the_device_come_back(device):
    device.load({"routes": [
        route("POST", "/login", headers=[("Set-Cookie", "session=s3cr3t; Path=/"),
                                         ("Set-Cookie", "lang=en; Path=/")]),
        route("GET", "/v1/system/info", json={"version": "1"})]})

    async def client():
        async with aiohttp.ClientSession() as session:
            for method, path in [("POST", "/login"), ("GET", "/v1/system/info")]:
                async with session.request(method, f"https://{device.hostname}{path}",
                                           ssl=device.ssl_context()) as response:
                    await response.read()
    asyncio.run(client())
    login, info = device.requests()
    assert header_values(login, "Cookie") == []
    assert sorted(header_values(info, "Cookie")[0].split("; ")) == ["lang=en", "session=s3cr3t"]


# --- large and interrupted bodies --------------------------------------------

def test_generated_body_is_streamed_whole(device):
    size = 3 * 1024 * 1024 + 17
    device.load({"routes": [route("GET", "/big", generated_size=size)]})
    response, data = fetch(device, "GET", "/big")
    assert response.getheader("Content-Length") == str(size)
    assert data == generated_bytes(size)


def test_file_body_is_streamed_whole(device, tmp_path):
    content = generated_bytes(2 * 1024 * 1024 + 5)[::-1]
    (tmp_path / "body.bin").write_bytes(content)
    device.load({"routes": [route("GET", "/file", body_file=str(tmp_path / "body.bin"))]})
    response, data = fetch(device, "GET", "/file")
    assert response.getheader("Content-Length") == str(len(content))
    assert response.getheader("Content-Type") == "application/octet-stream"
    assert data == content


def test_trickled_body_is_sent_whole_and_a_client_that_leaves_is_recorded(device):
    body = generated_bytes(100_000)
    device.load({"routes": [route("GET", "/whole", body=body[:1000], trickle=[100, 0.001]),
                            route("GET", "/left", body=body, trickle=[100, 0.01])]})
    response, data = fetch(device, "GET", "/whole")
    assert data == body[:1000]
    # 100 kB at 100 bytes every 10 ms would take 10 s: the client goes long before.
    connection = device.connection()
    connection.request("GET", "/left")
    assert connection.getresponse().read(500) == body[:500]
    connection.close()
    left = [e for e in device.wait_for(lambda r: any(e["kind"] == "http_event" for e in r), timeout=30)
            if e["kind"] == "http_event"]
    assert [(e["event"], e["method"], e["path"]) for e in left] == [("client_left", "GET", "/left")]
    assert 500 <= left[0]["sent"] < len(body)


@pytest.mark.parametrize("scripted", [
    route("GET", "/cut", body=b"\x00" * 1000, cut_after=100),
    route("GET", "/cut", body=b"\x00" * 1000, cut_after=100, chunked=True),
    route("GET", "/cut", generated_size=8 * 1024 * 1024, cut_after=5 * 1024 * 1024 + 3),
])
def test_cut_body_ends_the_connection_early(device, scripted):
    device.load({"routes": [scripted]})
    connection = device.connection()
    connection.request("GET", "/cut")
    response = connection.getresponse()
    assert response.status == 200
    with pytest.raises(http.client.IncompleteRead) as interrupted:
        response.read()
    assert len(interrupted.value.partial) == scripted["cut_after"]
    # The same connection is gone: the device does not carry on after a cut.
    with pytest.raises((http.client.HTTPException, OSError)):
        connection.request("GET", "/cut")
        connection.getresponse()
    connection.close()


# --- TLS -----------------------------------------------------------------------

@pytest.mark.parametrize("cafile, server_cert, accepted", [
    ("ca.crt", "server", True),
    ("other-ca.crt", "server", False),
    ("ca.crt", "wronghost", False),
])
def test_tls_trusts_only_the_generated_ca_and_host(new_device, certs, cafile, server_cert, accepted):
    device = new_device({"routes": [route("GET", "/", body="hi")]}, server_cert=server_cert)
    connection = device.connection(cafile=certs[cafile])
    try:
        if accepted:
            connection.request("GET", "/")
            assert connection.getresponse().read() == b"hi"
        else:
            with pytest.raises(ssl.SSLCertVerificationError):
                connection.request("GET", "/")
    finally:
        connection.close()


def test_certificate_names_localhost_and_loopback_address(device):
    for host in ("localhost", "127.0.0.1"):
        connection = http.client.HTTPSConnection(host, device.port, timeout=10,
                                                 context=device.ssl_context())
        connection.request("GET", "/")
        assert connection.getresponse().status == 404
        connection.close()


# --- WebSocket -----------------------------------------------------------------

def ws_run(device, conversation, headers=None):
    """Connects to /ws and returns what conversation(ws) returns."""
    async def main():
        async with aiohttp.ClientSession() as session:
            async with session.ws_connect(f"wss://{device.hostname}/ws", ssl=device.ssl_context(),
                                          headers=headers or {}, autoping=True) as ws:
                return await asyncio.wait_for(conversation(ws), 15)
    return asyncio.run(main())


async def receive_all(ws):
    """Every message up to and including the end of the stream, as (type, data, extra)."""
    received = []
    while True:
        message = await ws.receive()
        received.append((message.type, message.data, message.extra))
        if message.type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED,
                            aiohttp.WSMsgType.ERROR):
            return received


def test_ws_pushes_frames_in_order_then_closes(device):
    device.load({"ws": {"actions": [
        {"text": '{"eventType":"a"}'}, {"json": {"eventType": "b"}},
        {"binary_base64": "AAE="}, {"sleep": 0.05}, {"text": "last"},
        {"close": {"code": 4000, "reason": "done"}}]}})
    received = ws_run(device, receive_all, headers={"Authorization": "Bearer tok"})
    assert received == [
        (aiohttp.WSMsgType.TEXT, '{"eventType":"a"}', ""),
        (aiohttp.WSMsgType.TEXT, '{"eventType": "b"}', ""),
        (aiohttp.WSMsgType.BINARY, b"\x00\x01", ""),
        (aiohttp.WSMsgType.TEXT, "last", ""),
        (aiohttp.WSMsgType.CLOSE, 4000, "done"),
    ]
    records = device.wait_for(lambda rs: any(r.get("event") == "ended" for r in rs))
    handshake = records[0]
    assert (handshake["kind"], handshake["path"], handshake["refused"]) == ("ws", "/ws", False)
    assert header_values(handshake, "Authorization") == ["Bearer tok"]
    assert header_values(handshake, "Upgrade") == ["websocket"]
    assert [(r["kind"], r.get("type") or r.get("event"), r.get("code") or r.get("close_code"))
            for r in records[1:]] == [("ws_message", "close", 1000), ("ws_event", "ended", 1000)]


def test_ws_ping_is_answered_and_recorded_even_right_before_close(device):
    device.load({"ws": {"actions": [{"ping": "are you there"}, {"close": {"code": 1001}}]}})
    received = ws_run(device, receive_all)
    assert received == [(aiohttp.WSMsgType.CLOSE, 1001, "")]
    records = device.wait_for(lambda rs: any(r.get("event") == "ended" for r in rs))
    frames = [(r["type"], r.get("data"), r.get("code")) for r in records if r["kind"] == "ws_message"]
    assert frames == [("pong", b"are you there", None), ("close", None, 1000)]


def test_ws_frames_from_the_client_are_recorded(device):
    device.load({"ws": {"actions": []}})

    async def talk(ws):
        await ws.send_str("hello")
        await ws.close(code=1000, message=b"bye")
    ws_run(device, talk)
    records = device.wait_for(lambda rs: any(r.get("event") == "ended" for r in rs))
    frames = [(r["type"], r.get("data"), r.get("code")) for r in records if r["kind"] == "ws_message"]
    assert frames == [("text", b"hello", None), ("close", None, 1000)]


def test_ws_waits_for_an_answered_request_before_pushing(device):
    device.load({
        "routes": [route("POST", "/v1/system/pause", json={"requestUuid": "r1"}, delay=0.2)],
        "ws": {"actions": [
            {"text": "ready"},
            {"wait_request": {"method": "POST", "path": "/v1/system/pause", "timeout": 10}},
            {"json": {"eventType": "completed", "requestUuid": "r1"}},
            {"close": {}}]}})

    async def conversation(ws):
        assert await ws.receive_str() == "ready"
        with pytest.raises(asyncio.TimeoutError):
            await ws.receive(timeout=0.3)

        async def stamped_event():
            return await ws.receive_json(), time.monotonic()
        receiving = asyncio.create_task(stamped_event())
        sent_at = time.monotonic()
        await asyncio.to_thread(fetch, device, "POST", "/v1/system/pause")
        event, received_at = await receiving
        return event, received_at - sent_at
    event, lag = ws_run(device, conversation)
    assert event == {"eventType": "completed", "requestUuid": "r1"}
    assert lag >= 0.2  # after the delayed answer, not merely after the request arrived


def test_ws_wait_request_timing_out_is_recorded(device):
    device.load({"ws": {"actions": [
        {"wait_request": {"method": "POST", "path": "/never", "timeout": 0.2}},
        {"text": "not sent"}], "hold": 0.2}})
    received = ws_run(device, receive_all)
    assert [t for t, _, _ in received] == [aiohttp.WSMsgType.CLOSE]
    assert any(r.get("event") == "wait_request_timed_out" for r in device.records())


def test_ws_silence_then_close_after_hold(device):
    device.load({"ws": {"actions": [], "hold": 0.5}})

    async def conversation(ws):
        started = time.monotonic()
        message = await ws.receive()
        return message.type, message.data, time.monotonic() - started
    kind, code, waited = ws_run(device, conversation)
    assert (kind, code) == (aiohttp.WSMsgType.CLOSE, 1000)
    assert waited >= 0.3  # the hold runs from the handshake, a little before `started`


def test_ws_drop_ends_the_stream_without_close_frame(device):
    device.load({"ws": {"actions": [{"text": "one"}, {"drop": True}]}})
    received = ws_run(device, receive_all)
    assert received[0] == (aiohttp.WSMsgType.TEXT, "one", "")
    assert received[-1][0] in (aiohttp.WSMsgType.CLOSED, aiohttp.WSMsgType.ERROR)


@pytest.mark.parametrize("scenario, status", [
    ({"ws": {"refuse": route("GET", "/ws", 401, json={"error": {"statusCode": 401}})}}, 401),
    ({"ws": {"refuse": {"status": 503}}}, 503),
    ({}, 404),
])
def test_ws_handshake_can_be_refused(device, scenario, status):
    device.load(scenario)
    with pytest.raises(aiohttp.WSServerHandshakeError) as refused:
        ws_run(device, receive_all)
    assert refused.value.status == status
    [handshake] = device.records()
    assert handshake["path"] == "/ws"
    # Without a "ws" entry /ws is just an unmatched route.
    assert (handshake["kind"], handshake.get("refused")) == (("ws", True) if scenario else ("http", None))


def test_ws_is_dropped_when_the_scenario_is_replaced(device):
    device.load({"ws": {"actions": [{"text": "first"}], "hold": 30}})

    async def conversation(ws):
        assert await ws.receive_str() == "first"
        await asyncio.to_thread(device.load, {})
        started = time.monotonic()
        message = await ws.receive()
        return message.type, time.monotonic() - started
    kind, waited = ws_run(device, conversation)
    assert kind in (aiohttp.WSMsgType.CLOSED, aiohttp.WSMsgType.ERROR)
    assert waited < 5
    assert device.records() == []


# --- the server process ------------------------------------------------------------

def test_scenario_file_port_file_and_record_file(new_device):
    device = new_device({"routes": [route("GET", "/v1/system/info", json={"version": "9"})]})
    assert device.port_file.read_text().strip() == str(device.port)
    assert fetch(device, "GET", "/v1/system/info")[1] == b'{"version": "9"}'
    [line] = device.record_file.read_text().splitlines()
    assert json.loads(line)["path"] == "/v1/system/info"


@pytest.mark.parametrize("how", ["stdin closed", "lifetime over", "SIGTERM"])
def test_server_stops_by_itself(certs, tmp_path, how):
    command = [PYTHON, str(SERVER), "--certdir", str(certs["ca.crt"].parent),
               "--port-file", str(tmp_path / "port"), "--record", str(tmp_path / "record"),
               "--watch-stdin", "--lifetime", "0.5" if how == "lifetime over" else "60"]
    process = subprocess.Popen(command, stdin=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 15
        while not (tmp_path / "port").exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        if how == "stdin closed":
            process.stdin.close()
        elif how == "SIGTERM":
            process.terminate()
        assert process.wait(10) == 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


# --- the velto runner, with a stand-in binary --------------------------------------

STAND_IN = """#!{python}
import json, os, sys
json.dump({{"argv": sys.argv[1:], "stdin": sys.stdin.read(),
           "env": {{k: os.environ.get(k) for k in
                    ("HOME", "VELTO_CONFIG_PATH", "VELTO_API_TOKEN", "https_proxy", "EXTRA")}}}},
          sys.stdout)
print("to stderr", file=sys.stderr)
sys.exit(int(os.environ.get("EXIT", "0")))
"""


@pytest.mark.parametrize("options, expected_prefix", [
    ({}, ["--root-ca", "{ca}", "--hostname", "{hostname}"]),
    ({"root_ca": None}, ["--hostname", "{hostname}"]),
    ({"root_ca": "/elsewhere.pem", "hostname": None}, ["--root-ca", "/elsewhere.pem"]),
])
def test_velto_runner_isolates_and_passes_options(device, tmp_path, monkeypatch, options,
                                                  expected_prefix):
    binary = tmp_path / "velto"
    binary.write_text(STAND_IN.format(python=sys.executable))
    binary.chmod(0o755)
    monkeypatch.setenv("VELTO_API_TOKEN", "leaked")
    monkeypatch.setenv("https_proxy", "http://proxy.invalid:1")
    velto = Velto(binary, device, tmp_path / "home")
    code, out, err = velto(["system", "info"], env={"EXTRA": "1", "EXIT": "3"}, stdin="typed",
                           **options)
    seen = json.loads(out)
    prefix = [p.format(ca=device.ca, hostname=device.hostname) for p in expected_prefix]
    assert (code, err) == (3, "to stderr\n")
    assert seen["argv"] == prefix + ["system", "info"]
    assert seen["stdin"] == "typed"
    assert seen["env"] == {"HOME": str(tmp_path / "home"),
                           "VELTO_CONFIG_PATH": str(tmp_path / "home" / "velto-config.toml"),
                           "VELTO_API_TOKEN": None, "https_proxy": None, "EXTRA": "1"}


def test_velto_runner_reports_a_hang(device, tmp_path):
    binary = tmp_path / "velto"
    binary.write_text("#!/bin/sh\nsleep 30\n")
    binary.chmod(0o755)
    started = time.monotonic()
    with pytest.raises(AssertionError, match="did not end within 0.5 s"):
        Velto(binary, device, tmp_path / "home")(["system", "info"], timeout=0.5)
    assert time.monotonic() - started < 10
