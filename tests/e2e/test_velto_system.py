"""velto's system commands end to end: the real binary against the fake device
over TLS and WSS, checked on stdout, stderr, exit code and what the device saw."""

import json
import os
import re
import signal
import socket
import subprocess

import pytest

from harness import header_values, route

TOKEN = "t0k3n-e2e"
TOKEN_ENV = {"VELTO_API_TOKEN": TOKEN}
REQUEST_UUID = "6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b"
OTHER_UUID = "11111111-2222-4333-8444-555555555555"
GENERAL = {"statusCode": 500, "reason": "Internal Server Error",
           "errorId": "0a0b0c0d-0e0f-4011-8213-141516171819", "moduleCode": 1, "locationCode": 2,
           "locationSubCode": 3, "version": "1.0", "versionSha": "abc", "composite": "c0mp",
           "reportToUrl": "https://report.example/x", "message": "it \"broke\""}
GENERAL_REPORT = ('Error: 500 Internal Server Error: it "broke"\n\n'
                  "An error internal to the Velto itself occurred:\n"
                  '   message: "it \\"broke\\""\n'
                  "   id:      0a0b0c0d-0e0f-4011-8213-141516171819\n"
                  "Visit here in order to report this failure or to find out more about it:\n"
                  "   https://report.example/x\n\n")
INFO = {"version": "4.5.6", "buildVersion": "b-7", "lastCommitTime": "2026-01-02T03:04:05Z",
        "serialNumber": "SN-1"}
OPEN_STREAM = {"actions": [], "hold": 60}


def error_body(status, reason, message):
    return {"error": {"statusCode": status, "reason": reason, "message": message}}


def completed(command, result, request_uuid=REQUEST_UUID):
    return {"eventType": "commandCompleted",
            "command": {"SystemCommand": {"requestUuid": request_uuid, "runCommand": command}},
            "result": result}


def pretty(value):
    return json.dumps(value, indent=2) + "\n"


def http_requests(device):
    return [(r["method"], r["path"]) for r in device.requests()]


# --- single exchanges ----------------------------------------------------------

@pytest.mark.parametrize("args, path, answer", [
    (["system", "info"], "/v1/system/info", INFO),
    (["system", "requests"], "/v1/system/requests", {"requestList": [REQUEST_UUID]}),
    (["system", "request-status", REQUEST_UUID], f"/v1/system/requests/{REQUEST_UUID}",
     {"requestStatus": completed("pause", {"success": "done"})}),
    (["system", "state"], "/v1/system/state", {"systemState": "paused"}),
])
def test_queries_print_their_record(device, velto, args, path, answer):
    device.load({"routes": [route("GET", path, json=answer)], "ws": OPEN_STREAM})
    result = velto(args, env=TOKEN_ENV)
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == pretty(answer)
    [request] = device.requests()
    assert (request["method"], request["path"]) == ("GET", path)
    assert header_values(request, "Authorization") == [f"Bearer {TOKEN}"]


def test_info_keeps_the_member_order(device, velto):
    shuffled = {k: INFO[k] for k in ("serialNumber", "version", "lastCommitTime", "buildVersion")}
    device.load({"routes": [route("GET", "/v1/system/info", json=shuffled)], "ws": OPEN_STREAM})
    result = velto(["system", "info"], env=TOKEN_ENV)
    assert result.stdout == pretty(INFO)


def test_send_logs_is_acknowledged(device, velto):
    # The client thread answers with its plain empty reply, printed as "{}".
    device.load({"routes": [route("POST", "/v1/system/send-logs", json={})], "ws": OPEN_STREAM})
    result = velto(["system", "send-logs"], env=TOKEN_ENV)
    assert (result.code, result.stdout, result.stderr) == (0, "{}\n", "")
    assert http_requests(device) == [("POST", "/v1/system/send-logs")]


@pytest.mark.parametrize("status, reason, extra, code", [
    (400, "Bad Request", "Invalid argument or parameter provided\n", 4),
    (401, "Unauthorized", "\n   Renew token and/or verify login information\n"
                          "   Use 'velto config --login' or generate using the web interface\n\n", 4),
    (403, "Forbidden", "", 4),
    (404, "Not Found", "", 4),
    (409, "Conflict", "", 4),
])
def test_device_errors_are_reported_with_their_code(device, velto, status, reason, extra, code):
    device.load({"routes": [route("GET", "/v1/system/state", status, json=error_body(status, reason, "no way"))],
                 "ws": OPEN_STREAM})
    result = velto(["system", "state"], env=TOKEN_ENV)
    assert (result.code, result.stdout) == (code, "")
    assert result.stderr == f"Error: {status} {reason}: no way\n{extra}"


def test_unknown_request_status_is_not_found(device, velto):
    device.load({"routes": [route("GET", f"/v1/system/requests/{OTHER_UUID}", 404,
                                  json=error_body(404, "Not Found", "unknown request"))], "ws": OPEN_STREAM})
    result = velto(["system", "request-status", OTHER_UUID], env=TOKEN_ENV)
    assert (result.code, result.stdout, result.stderr) == (4, "", "Error: 404 Not Found: unknown request\n")


def test_other_status_is_a_client_error(device, velto):
    device.load({"routes": [route("GET", "/v1/system/info", 500, body="boom")], "ws": OPEN_STREAM})
    result = velto(["system", "info"], env=TOKEN_ENV)
    assert (result.code, result.stdout) == (1, "")
    assert re.fullmatch(
        r"Error:\nAn unexpected error occurred:\n\n"
        r"   message: \"Other HTTP \(500 Internal Server Error\) failure\"\n"
        r"   id:      [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n\n"
        r"Report this failure or find out more about it here, or try verbose mode \(`-vvv`\):\n\n"
        r"   https://\S+\n\n", result.stderr), result.stderr


# --- the run commands and their completion events ------------------------------------

def run_command_scenario(command, result, request_uuid=REQUEST_UUID, extra_events=()):
    path = f"/v1/system/{command}"
    return {"routes": [route("POST", path, 202, json={"requestUuid": REQUEST_UUID})],
            "ws": {"actions": [{"wait_request": {"method": "POST", "path": path}},
                               *({"json": e} for e in extra_events),
                               {"json": completed(command, result, request_uuid)}],
                   "hold": 60}}


@pytest.mark.parametrize("command", ["pause", "resume", "stop", "abort"])
def test_run_commands_end_on_their_completion(device, velto, command):
    # A completion of another request, and one without a request, come first and are skipped.
    device.load(run_command_scenario(command, {"success": "done"}, extra_events=[
        completed(command, {"success": "other"}, OTHER_UUID),
        {"eventType": "commandCompleted", "command": {"Noop": {}}, "result": {"success": "x"}}]))
    result = velto(["system", command], env=TOKEN_ENV)
    assert (result.code, result.stdout, result.stderr) == (0, "{}\n", "")
    [request] = device.requests()
    assert (request["method"], request["path"], request["body"]) == ("POST", f"/v1/system/{command}", b"")
    ws = [r for r in device.records() if r["kind"] == "ws"]
    assert len(ws) == 1 and ws[0]["seq"] < request["seq"]


@pytest.mark.parametrize("name", ["dev.localhost", "Dev.LocalHost"])
def test_a_name_under_localhost_reaches_the_device_on_both_channels(device, velto, name):
    # No resolver here knows the name: libcurl takes every name under
    # localhost for the loopback without asking one, and so must the stream.
    device.load(run_command_scenario("pause", {"success": "done"}))
    result = velto(["system", "pause"], env=TOKEN_ENV, hostname=f"{name}:{device.port}")
    assert (result.code, result.stdout, result.stderr) == (0, "{}\n", "")
    [request] = device.requests()
    [ws] = [r for r in device.records() if r["kind"] == "ws"]
    assert ws["seq"] < request["seq"]
    assert header_values(request, "Host") == [f"{name}:{device.port}"]
    assert header_values(ws, "Host") == [f"{name.lower()}:{device.port}"]


@pytest.mark.parametrize("error, stderr, code", [
    ({"statusCode": 409, "reason": "Conflict", "message": "not running"},
     "Error: 409 Conflict: not running\n", 4),
    (GENERAL, GENERAL_REPORT, 5),
])
def test_failed_completion_is_a_device_error(device, velto, error, stderr, code):
    device.load(run_command_scenario("pause", {"error": error}))
    result = velto(["system", "pause"], env=TOKEN_ENV)
    assert (result.code, result.stdout, result.stderr) == (code, "", stderr)


def test_run_command_refused_by_the_device(device, velto):
    device.load({"routes": [route("POST", "/v1/system/stop", 409, json=error_body(409, "Conflict", "idle"))],
                 "ws": OPEN_STREAM})
    result = velto(["system", "stop"], env=TOKEN_ENV)
    assert (result.code, result.stdout, result.stderr) == (4, "", "Error: 409 Conflict: idle\n")


def test_stream_closing_before_the_completion_is_an_error(device, velto):
    device.load({"routes": [route("POST", "/v1/system/pause", 202, json={"requestUuid": REQUEST_UUID})],
                 "ws": {"actions": [{"wait_request": {"method": "POST", "path": "/v1/system/pause"}},
                                    {"close": {"code": 1000, "reason": ""}}]}})
    result = velto(["system", "pause"], env=TOKEN_ENV)
    assert result.code != 0
    assert result.stdout != "{}\n"


# --- the event stream failing --------------------------------------------------

REFUSED_STREAM = {"refuse": route("GET", "/ws", 401, json=error_body(401, "Unauthorized", "bad token"))}


@pytest.mark.parametrize("command", ["pause", "watch"])
def test_event_commands_are_not_sent_without_a_stream(device, velto, command):
    device.load({"routes": [route("POST", "/v1/system/pause", 202, json={"requestUuid": REQUEST_UUID})],
                 "ws": REFUSED_STREAM})
    result = velto(["system", command], env=TOKEN_ENV)
    assert (result.code, result.stdout) == (2, "")
    assert result.stderr.startswith("Error: HTTP: Websocket connect failed"), result.stderr
    assert result.stderr.count("\n") == 1
    assert device.requests() == []


def stream_failure(description):
    return f"Error: HTTP: Websocket connect failed: Error {{ {description} }}\n"


# velto asks for no extension and no subprotocol, so an answer that names one
# chose what was not offered.
UNREQUESTED_EXTENSION = ('stage: "websocket handshake", message: "The WebSocket handshake Sec-WebSocket-Extensions '
                         'field names an extension that was not requested", extensions: ')
UNREQUESTED_PROTOCOL = ('stage: "websocket handshake", message: "The WebSocket handshake Sec-WebSocket-Protocol '
                        'field names a subprotocol that was not requested", protocol: ')


@pytest.mark.parametrize("header, description", [
    (("Sec-WebSocket-Extensions", "permessage-deflate"), UNREQUESTED_EXTENSION + '"permessage-deflate"'),
    (("Sec-WebSocket-Extensions", "x-velto-unknown; level=2"), UNREQUESTED_EXTENSION + '"x-velto-unknown; level=2"'),
    (("Sec-WebSocket-Protocol", "something"), UNREQUESTED_PROTOCOL + '"something"'),
], ids=["deflate", "unknown-extension", "protocol"])
@pytest.mark.parametrize("command", ["pause", "watch"])
def test_stream_answer_naming_what_was_not_requested_fails(device, velto, header, description, command):
    # The events that follow the answer must not be taken either.
    device.load({"routes": [route("POST", "/v1/system/pause", 202, json={"requestUuid": REQUEST_UUID})],
                 "ws": {"headers": [list(header)],
                        "actions": [{"json": {"n": 1}}, {"json": completed("pause", {"success": "done"})},
                                    {"close": {"code": 1000, "reason": ""}}]}})
    result = velto(["system", command], env=TOKEN_ENV)
    assert (result.code, result.stdout, result.stderr) == (2, "", stream_failure(description))
    assert device.requests() == []
    assert [r["kind"] for r in device.records()].count("ws") == 1


def test_stream_host_that_does_not_resolve_names_the_cause(device, velto):
    # A name under .invalid never resolves; watch opens only the stream, so
    # its resolver is the one that reports. The cause is the C library's
    # text for what its resolver answered here ("Name or service not known",
    # or "Temporary failure in name resolution" without a name server).
    host = "velto-device.invalid"
    with pytest.raises(socket.gaierror) as lookup:
        socket.getaddrinfo(host, 443, type=socket.SOCK_STREAM)
    result = velto(["system", "watch"], env=TOKEN_ENV, hostname=host)
    assert (result.code, result.stdout, result.stderr) == (
        2, "", stream_failure(f'stage: "resolve", message: "{lookup.value.strerror}"'))


def test_query_succeeds_but_a_failed_stream_still_fails_the_run(device, velto):
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": REFUSED_STREAM})
    result = velto(["system", "info"], env=TOKEN_ENV)
    assert (result.code, result.stdout) == (2, pretty(INFO))
    assert result.stderr.startswith("Error: HTTP: Websocket connect failed"), result.stderr


# --- watch ---------------------------------------------------------------------------

def test_watch_prints_events_sorted_and_masked_until_the_stream_ends(device, velto):
    wifi = {"eventType": "commandCompleted",
            "command": {"SystemCommand": {"requestUuid": REQUEST_UUID, "runCommand": "pause"}},
            "result": {"success": "x"},
            "nested": {"ConnectWifi": {"ssid": "lab", "passphrase": "hunter2", "requestUuid": REQUEST_UUID}}}
    device.load({"ws": {"actions": [{"text": '{"b": 1, "a": [true, null, -2.5]}'}, {"json": wifi},
                                    {"close": {"code": 1000, "reason": ""}}]}})
    result = velto(["-vv", "system", "watch"], env=TOKEN_ENV)
    assert result.code == 0
    masked = json.loads(json.dumps(wifi))
    masked["nested"]["ConnectWifi"]["passphrase"] = "********"
    assert result.stdout == ('{\n  "a": [\n    true,\n    null,\n    -2.5\n  ],\n  "b": 1\n}\n'
                             + json.dumps(masked, indent=2, sort_keys=True) + "\n")
    assert "hunter2" not in result.stdout + result.stderr
    assert "Channel shutting down, quitting" in result.stderr
    assert device.requests() == []


def test_watch_masks_an_array_form_wifi_command_in_output_and_log_lines(device, velto):
    secret = "hunter2-s3cret"
    event = {"eventType": "commandCompleted",
             "command": {"SystemConnectWifi": [REQUEST_UUID, "lab", secret]},
             "result": {"success": "x"}}
    device.load({"ws": {"actions": [{"json": event}, {"close": {"code": 1000, "reason": ""}}]}})
    result = velto(["-vvv", "system", "watch"], env=TOKEN_ENV)
    assert result.code == 0
    event["command"]["SystemConnectWifi"][2] = "********"
    assert result.stdout == json.dumps(event, indent=2, sort_keys=True) + "\n"
    assert secret not in result.stdout + result.stderr
    forwarded = [line for line in result.stderr.splitlines() if "Got websocket message, forwarding: Text(" in line]
    assert len(forwarded) == 1, result.stderr
    assert '\\"SystemConnectWifi\\": [\\"' + REQUEST_UUID + '\\", \\"lab\\", \\"********\\"]' in forwarded[0]


def test_watch_stops_on_an_event_that_is_not_json(device, velto):
    device.load({"ws": {"actions": [{"json": {"n": 1}}, {"text": "not json"}], "hold": 60}})
    result = velto(["system", "watch"], env=TOKEN_ENV)
    assert result.code == 1
    assert result.stdout == '{\n  "n": 1\n}\n'
    assert result.stderr.startswith("Error:\nAn unexpected error occurred:\n\n   message: \"Error: ")


# --- deadline, certificates, options ------------------------------------------------------

def test_silent_device_hits_the_deadline_without_hanging(device, velto):
    device.load({"routes": [route("GET", "/v1/system/state", delay=600, json={"systemState": "idle"})],
                 "ws": OPEN_STREAM})
    result = velto(["system", "state"], env=TOKEN_ENV, timeout=120)
    assert (result.code, result.stdout, result.stderr) == (3, "", "Error: Operation timed out\n")


def test_missing_root_ca_file_is_a_usage_error(device, velto, tmp_path):
    result = velto(["system", "info"], env=TOKEN_ENV, root_ca=tmp_path / "absent.pem")
    assert (result.code, result.stdout, result.stderr) == (2, "", 'Error: Usage: "Root CA file was not found"\n')
    assert device.records() == []


def test_wrong_ca_is_refused_on_both_channels(device, velto, certs):
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": OPEN_STREAM})
    info = velto(["system", "info"], env=TOKEN_ENV, root_ca=certs["other-ca.crt"])
    assert (info.code, info.stdout) == (2, "")
    assert info.stderr.startswith("Error: HTTP: "), info.stderr
    watch = velto(["system", "watch"], env=TOKEN_ENV, root_ca=certs["other-ca.crt"])
    assert (watch.code, watch.stdout) == (2, "")
    assert watch.stderr.startswith("Error: HTTP: Websocket connect failed"), watch.stderr
    assert device.records() == []


def test_command_line_options_beat_the_configuration(device, velto, certs):
    # The stored configuration names another host and a CA that signed nothing.
    velto.config_path.write_text(f'hostname = "localhost:1"\naccess_token = "{TOKEN}"\n'
                                 f'root_ca_path = "{certs["other-ca.crt"]}"\n')
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": OPEN_STREAM})
    result = velto(["system", "info"], env={"VELTO_API_HOSTNAME": None})
    # --hostname is used only with an environment token; --root-ca always.
    assert result.code == 2 and "Error: HTTP: " in result.stderr
    result = velto(["system", "info"], env=TOKEN_ENV)
    assert (result.code, result.stdout, result.stderr) == (0, pretty(INFO), "")


# --- standard output that cannot be written ---------------------------------------------

def run_into(velto, args, stdout, timeout=60):
    return subprocess.run(velto.command(args), env=velto.environment(TOKEN_ENV), cwd=velto.home,
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, timeout=timeout)


FULL = "Error: Writing to standard output failed: No space left on device\n"


def test_full_output_is_an_error(device, velto):
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": OPEN_STREAM})
    with open("/dev/full", "wb") as full:
        result = run_into(velto, ["system", "info"], full)
    assert (result.returncode, result.stderr.decode()) == (1, FULL)
    assert http_requests(device) == [("GET", "/v1/system/info")]


def test_watch_ends_when_its_output_is_full(device, velto):
    # The stream stays open: only the failed write can end the watch.
    device.load({"ws": {"actions": [{"json": {"n": 1}}, {"json": {"n": 2}}], "hold": 600}})
    with open("/dev/full", "wb") as full:
        result = run_into(velto, ["system", "watch"], full)
    assert (result.returncode, result.stderr.decode()) == (1, FULL)


# A closed standard stream is held by a placeholder from the start, so no
# descriptor velto opens (its connection, the event stream's) takes its
# number: standard output closed fails as a closed descriptor does, every
# run; with standard error closed, the log lines written to it go nowhere,
# never into a connection.
@pytest.mark.parametrize("closed, args, expected", [
    (1, ["system", "info"], (1, "", "Error: Writing to standard output failed: Bad file descriptor\n")),
    (2, ["-vvv", "system", "info"], (0, pretty(INFO), "")),
], ids=["standard output", "standard error"])
def test_a_closed_standard_stream_takes_nothing_velto_opens(device, velto, closed, args, expected):
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": OPEN_STREAM})
    for _ in range(3):
        done = subprocess.run(velto.command(args), env=velto.environment(TOKEN_ENV), cwd=velto.home,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              preexec_fn=lambda: os.close(closed))
        assert (done.returncode, done.stdout.decode(), done.stderr.decode()) == expected
    assert http_requests(device) == [("GET", "/v1/system/info")] * 3


def test_closed_pipe_ends_with_sigpipe(device, velto):
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": OPEN_STREAM})
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        result = run_into(velto, ["system", "info"], write_end)
    finally:
        os.close(write_end)
    assert (result.returncode, result.stderr.decode()) == (-signal.SIGPIPE, "")
