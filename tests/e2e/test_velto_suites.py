"""The `suite` commands against the fake device: bundles built locally,
uploaded and followed to their added event, suite runs followed to their
start or completion, and the listings.

velto runs with a token, so it opens the event stream; the device answers a
request with a request UUID and then plays its events, some of them other
requests', once the request was answered.
"""

import io
import os
import re
import tarfile

import pytest

from harness import after, printed, route, scenario

TOKEN = "e2e-suite-token"
TOKEN_ENV = {"VELTO_API_TOKEN": TOKEN}
REQ = "7a000000-0000-4000-8000-000000000001"
OTHER = "7b000000-0000-4000-8000-00000000000b"
SUITE = "7c000000-0000-4000-8000-00000000000c"
SUITE_B = "7c000000-0000-4000-8000-0000000000bb"
RUN = "7e000000-0000-4000-8000-00000000000e"
OTHER_RUN = "7e000000-0000-4000-8000-0000000000ff"

FROM_BUNDLE = "/v1/test-suites/from-bundle"
RUN_PATH = f"/v1/test-suites/{SUITE}/run"

BAD_ARGUMENT = {"statusCode": 400, "reason": "Bad Request", "message": "not a bundle"}
GENERAL = {"statusCode": 500, "reason": "Internal Server Error", "errorId": "7f000000-0000-4000-8000-00000000000f",
           "moduleCode": 1, "locationCode": 2, "locationSubCode": 3, "version": "1.0", "versionSha": "abc",
           "composite": "abc0001", "reportToUrl": "https://report.example/b/d0?c=abc0001", "message": "boom"}
REPORTS = {  # how velto reports a device error record on standard error, and its exit code
    "bad argument": (BAD_ARGUMENT, "Error: 400 Bad Request: not a bundle\nInvalid argument or parameter provided\n", 4),
    "general": (GENERAL, "Error: 500 Internal Server Error: boom\n\nAn error internal to the Velto itself occurred:\n"
                         "   message: \"boom\"\n   id:      7f000000-0000-4000-8000-00000000000f\n"
                         "Visit here in order to report this failure or to find out more about it:\n"
                         "   https://report.example/b/d0?c=abc0001\n\n", 5),
}

# A client error report: the message, then the error id and report link.
CLIENT_ERROR = re.compile(
    r"Error:\nAn unexpected error occurred:\n\n   message: (?P<message>.*)\n"
    r"   id:      [0-9a-f-]{36}\n\n"
    r"Report this failure or find out more about it here, or try verbose mode \(`-vvv`\):\n\n"
    r"   https://\S+\n\n")


def run(velto, args, timeout=30):
    return velto(args, env=TOKEN_ENV, timeout=timeout)


def accepted(method, path, request_uuid=REQ, status=202):
    return route(method, path, status, json={"requestUuid": request_uuid})


def http_requests(device):
    return [(r["method"], r["path"], r["query"]) for r in device.requests()]


# --- events as the device sends them ------------------------------------------------

def completed(command, request_uuid=REQ, error=None, **payload):
    return {"eventType": "commandCompleted", "command": {command: {"requestUuid": request_uuid, **payload}},
            "result": {"error": error} if error else {"success": "ok"}}


def suites_added(request_uuid, *uuids):
    return {"requestUuid": request_uuid, "eventType": "testSuitesAdded", "testSuiteUuids": list(uuids)}


def run_started(request_uuid, run_uuid=RUN):
    return {"requestUuid": request_uuid, "eventType": "testSuiteRunStarted", "testSuiteLabel": "smoke",
            "testSuiteUuid": SUITE, "testSuiteRunUuid": run_uuid}


def run_completed(request_uuid, result="pass", run_uuid=RUN):
    return {"requestUuid": request_uuid, "eventType": "testSuiteRunCompleted", "testSuiteUuid": SUITE,
            "testSuiteRunUuid": run_uuid, "result": result}


def bundle_done(request_uuid=REQ, error=None):
    return completed("TestSuitesAddFromBundle", request_uuid, error, filename="bundle.tar")


def run_done(request_uuid=REQ, error=None):
    return completed("TestSuitesStartRun", request_uuid, error, testSuiteUuid=SUITE, note="")


# --- suite build ------------------------------------------------------------------------

SMOKE_YAML = """smoke:
  schemaVersion: '1.0'
  addBinaries:
    fw.bin:
      file: fw.bin
      version: null
  addScripts:
    boot.py:
      format: python
      file: boot.py
      data: null
      version: null
    check_led.py:
      format: python
      file: check_led.py
      data: null
      version: null
  testCases:
  - schemaVersion: null
    binary:
      uuid: null
      label: fw.bin
  - schemaVersion: null
    testScript:
      uuid: null
      label: boot.py
  - schemaVersion: null
    testScript:
      uuid: null
      label: check_led.py
"""


def write(path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)
    return path


def test_build_writes_the_bundle_and_asks_nothing_of_the_device(device, velto):
    device.load({"ws": {"actions": [], "hold": 60}})
    home = velto.home
    write(home / "build/fw.bin", bytes(range(256)) * 40)
    write(home / "tests/check_led.py", b"print('led')\n")
    write(home / "tests/boot.py", b"print('boot')\n")
    (home / "out").mkdir()
    result = run(velto, ["suite", "build", "-l", "smoke", "-o", "out/smoke.tar", "--binaries", "build/fw.bin",
                         "--scripts", "tests/check_led.py", "tests/boot.py"])
    assert (result.code, result.stdout, result.stderr) == (0, "{}\n", "")
    assert device.requests() == []

    with tarfile.open(home / "out/smoke.tar") as archive:
        members = archive.getmembers()
        assert [m.name for m in members] == ["spec.yaml", "check_led.py", "boot.py", "fw.bin"]
        assert archive.extractfile("spec.yaml").read().decode() == SMOKE_YAML
        assert archive.extractfile("fw.bin").read() == bytes(range(256)) * 40
        assert archive.extractfile("boot.py").read() == b"print('boot')\n"
        assert (members[0].mode, members[0].mtime, members[0].uid) == (0o644, 0, 0)
    assert os.stat(home / "out/smoke.tar").st_mode & 0o777 == 0o666 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_build_refusal_writes_nothing_and_is_a_client_error(device, velto):
    device.load({"ws": {"actions": [], "hold": 60}})
    write(velto.home / "ok.py", b"x")
    os.mkfifo(velto.home / "pipe")
    result = run(velto, ["suite", "build", "-l", "s", "-o", "b.tar", "--scripts", "ok.py", "pipe"])
    assert (result.code, result.stdout) == (1, "")
    first, report = result.stderr.split("\n", 1)
    assert first == "Error: Unexpected response on channel: channel is empty and disconnected"
    match = CLIENT_ERROR.fullmatch(report)
    assert match and match["message"] == '"Not a regular file or a directory: \\"pipe\\""', result.stderr
    assert not (velto.home / "b.tar").exists()
    assert device.requests() == []


# --- suite add ------------------------------------------------------------------------

BUNDLE_BYTES = b"not really a tar, the device judges it" * 100


def test_add_uploads_the_bundle_and_prints_the_last_added_event(device, velto):
    write(velto.home / "bundles/smoke.tar", BUNDLE_BYTES)
    device.load(scenario([accepted("POST", FROM_BUNDLE)],
                         after("POST", FROM_BUNDLE),
                         suites_added(OTHER, SUITE_B),     # another request's: skipped
                         suites_added(REQ, SUITE),
                         suites_added(REQ, SUITE_B, SUITE),  # the later one is kept
                         bundle_done(OTHER),
                         bundle_done()))
    result = run(velto, ["suite", "add", "--bundle", "bundles/smoke.tar"])
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == printed({"TestSuitesAdded": suites_added(REQ, SUITE, SUITE_B)})

    [request] = device.requests()
    assert (request["method"], request["path"], request["query"]) == ("POST", FROM_BUNDLE, "")
    [part] = request["parts"]
    assert (part["name"], part["filename"], part["content_type"]) == ("file", "bundles/smoke.tar",
                                                                      "application/octet-stream")
    assert part["data"] == BUNDLE_BYTES


@pytest.mark.parametrize("events, code, stdout, stderr", [
    # Completed without an added event of the request: the suite is stored all the same.
    ([suites_added(OTHER, SUITE), bundle_done()], 0, "{}\n", ""),
    # A failed completion is reported, whatever was added before it.
    ([suites_added(REQ, SUITE), bundle_done(error=BAD_ARGUMENT)], 4, "", REPORTS["bad argument"][1]),
    ([bundle_done(error=GENERAL)], 5, "", REPORTS["general"][1]),
])
def test_add_ends_at_its_completion(device, velto, events, code, stdout, stderr):
    write(velto.home / "b.tar", BUNDLE_BYTES)
    device.load(scenario([accepted("POST", FROM_BUNDLE)], after("POST", FROM_BUNDLE), *events))
    result = run(velto, ["suite", "add", "-b", "b.tar"])
    assert (result.code, result.stdout, result.stderr) == (code, stdout, stderr)


def test_add_refused_by_the_device(device, velto):
    write(velto.home / "b.tar", BUNDLE_BYTES)
    device.load(scenario([route("POST", FROM_BUNDLE, 400, json={"error": BAD_ARGUMENT})]))
    result = run(velto, ["suite", "add", "-b", "b.tar"])
    assert (result.code, result.stdout, result.stderr) == (4, "", REPORTS["bad argument"][1])


def test_add_answered_without_content_ends_the_client_thread(device, velto):
    write(velto.home / "b.tar", BUNDLE_BYTES)
    device.load(scenario([route("POST", FROM_BUNDLE, 204)]))
    result = run(velto, ["suite", "add", "-b", "b.tar"])
    assert (result.code, result.stdout) == (1, "")
    first, report = result.stderr.split("\n", 1)
    assert first == "Error: Unexpected response on channel: channel is empty and disconnected"
    match = CLIENT_ERROR.fullmatch(report)
    assert match and match["message"] == '"Unexpected empty response"', result.stderr
    assert [r["path"] for r in device.requests()] == [FROM_BUNDLE]


def test_add_of_a_missing_bundle_sends_nothing(device, velto):
    device.load(scenario([accepted("POST", FROM_BUNDLE)]))
    result = run(velto, ["suite", "add", "-b", "missing.tar"])
    assert (result.code, result.stdout) == (1, "")
    match = CLIENT_ERROR.fullmatch(result.stderr)
    assert match and match["message"] == '"I/O error: No such file or directory"', result.stderr
    assert device.requests() == []


def test_add_from_a_specification_file_is_unimplemented(device, velto):
    # The client thread ends with the client error; the command line finds its
    # reply channel closed, and then reports the thread's error.
    write(velto.home / "spec.json", b'{"schemaVersion": "1.0"}')
    device.load(scenario([accepted("POST", FROM_BUNDLE)]))
    result = run(velto, ["suite", "add", "--spec", "spec.json"])
    assert (result.code, result.stdout) == (1, "")
    first, report = result.stderr.split("\n", 1)
    assert first == "Error: Unexpected response on channel: channel is empty and disconnected"
    match = CLIENT_ERROR.fullmatch(report)
    assert match and match["message"] == '"Unimplemented"', result.stderr
    assert device.requests() == []


# --- suite run ------------------------------------------------------------------------

def test_run_with_timeout_0_prints_its_own_started_event(device, velto):
    device.load(scenario([accepted("POST", RUN_PATH)],
                         after("POST", RUN_PATH),
                         run_completed(REQ),                # not a started event: tossed
                         run_started(OTHER, OTHER_RUN),     # another request's run: skipped
                         run_started(REQ)))
    result = run(velto, ["suite", "run", SUITE, "--timeout", "0"])
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == printed({"TestSuiteRunStarted": run_started(REQ)})
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"], request["body"]) == ("POST", RUN_PATH, "", b"")


def test_run_with_timeout_0_ends_on_its_own_failed_completion(device, velto):
    device.load(scenario([accepted("POST", RUN_PATH)], after("POST", RUN_PATH),
                         run_done(OTHER, error=GENERAL), run_done(error=BAD_ARGUMENT)))
    result = run(velto, ["suite", "run", SUITE, "--timeout", "0"])
    assert (result.code, result.stdout, result.stderr) == (4, "", REPORTS["bad argument"][1])


@pytest.mark.parametrize("timeout", [None, "30"])
def test_run_waits_for_its_completion(device, velto, timeout):
    device.load(scenario([accepted("POST", RUN_PATH)],
                         after("POST", RUN_PATH),
                         run_started(REQ),
                         run_completed(OTHER, "fail", OTHER_RUN),
                         run_completed(REQ, "fail"),
                         run_completed(REQ, "pass"),
                         run_done(OTHER),
                         run_done()))
    args = ["suite", "run", SUITE] + (["--timeout", timeout] if timeout else [])
    result = run(velto, args)
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == printed({"TestSuiteRunCompleted": run_completed(REQ, "pass")})
    assert http_requests(device) == [("POST", RUN_PATH, "")]


@pytest.mark.parametrize("events, code, stdout, stderr", [
    ([run_done()], 0, "{}\n", ""),
    ([run_completed(REQ), run_done(error=BAD_ARGUMENT)], 4, "", REPORTS["bad argument"][1]),
    ([run_done(error=GENERAL)], 5, "", REPORTS["general"][1]),
])
def test_run_completion_outcomes(device, velto, events, code, stdout, stderr):
    device.load(scenario([accepted("POST", RUN_PATH)], after("POST", RUN_PATH), *events))
    result = run(velto, ["suite", "run", SUITE, "-t", "5"])
    assert (result.code, result.stdout, result.stderr) == (code, stdout, stderr)


def test_run_of_an_unknown_suite(device, velto):
    not_found = {"statusCode": 404, "reason": "Not Found", "message": "no such suite"}
    device.load(scenario([route("POST", RUN_PATH, 404, json={"error": not_found})]))
    result = run(velto, ["suite", "run", SUITE])
    assert (result.code, result.stdout, result.stderr) == (4, "", "Error: 404 Not Found: no such suite\n")


# --- suite get ------------------------------------------------------------------------

SPEC = {"smoke": {"schemaVersion": "1.0", "tags": ["a", "b"],
                  "testCases": [{"schemaVersion": None, "binary": {"uuid": None, "label": "fw.bin"}}]}}
CASES = [{"schemaVersion": "1.0", "testScript": {"uuid": SUITE_B, "label": "t.py"}, "retries": 2}]


@pytest.mark.parametrize("args, path, query, answer", [
    (["--all"], "/v1/test-suites", "metadata=none", {"testSuiteUuids": [SUITE_B, SUITE]}),
    (["-a", "--long"], "/v1/test-suites", "metadata=extended", {"testSuites": SPEC}),
    (["--tag", "nightly run"], "/v1/test-suites", "metadata=none&filter-by-tag=nightly+run",
     {"testSuiteUuids": [SUITE]}),
    (["-t", "x&y", "-l"], "/v1/test-suites", "metadata=extended&filter-by-tag=x%26y", {"testSuites": SPEC}),
    ([SUITE], f"/v1/test-suites/{SUITE}", "", {"specification": SPEC}),
    (["--uuid", SUITE], f"/v1/test-suites/{SUITE}", "", {"specification": SPEC}),
    (["-u", SUITE, "--long"], f"/v1/test-suites/{SUITE}/test-cases", "metadata=extended", {"testCases": CASES}),
])
def test_get_in_each_form(device, velto, args, path, query, answer):
    device.load({"routes": [route("GET", path, json=answer)], "ws": {"actions": [], "hold": 60}})
    result = run(velto, ["suite", "get", *args])
    assert (result.code, result.stderr) == (0, "")
    expected = dict(answer)
    if "testSuiteUuids" in expected:
        expected["testSuiteUuids"] = sorted(expected["testSuiteUuids"])
    assert result.stdout == printed(expected)
    assert http_requests(device) == [("GET", path, query)]


def test_get_of_an_unknown_suite(device, velto):
    not_found = {"statusCode": 404, "reason": "Not Found", "message": "no such suite"}
    device.load({"routes": [route("GET", f"/v1/test-suites/{SUITE}", 404, json={"error": not_found})],
                 "ws": {"actions": [], "hold": 60}})
    result = run(velto, ["suite", "get", SUITE])
    assert (result.code, result.stdout, result.stderr) == (4, "", "Error: 404 Not Found: no such suite\n")


# --- events read by their members, and a stream that ends after the outcome ----

@pytest.mark.parametrize("spelled", ["TestSuiteRunCompleted", "testSuiteRunStarted", None])
def test_run_completed_event_counts_whatever_kind_it_names(device, velto, spelled):
    event = dict(run_completed(REQ, "pass"))
    if spelled:
        event["eventType"] = spelled
    else:
        del event["eventType"]
    device.load(scenario([accepted("POST", RUN_PATH)], after("POST", RUN_PATH), event, run_done()))
    result = run(velto, ["suite", "run", SUITE])
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == printed({"TestSuiteRunCompleted": run_completed(REQ, "pass")})


@pytest.mark.parametrize("events, code, stdout", [
    # The run's own completed event came: it is the outcome.
    ([run_completed(REQ, "fail")], 0, printed({"TestSuiteRunCompleted": run_completed(REQ, "fail")})),
    # Nothing of its own came: the outcome is unknown, which is no success.
    ([run_completed(OTHER, "pass", OTHER_RUN)], 1, ""),
], ids=["kept", "nothing kept"])
def test_run_whose_stream_ends_before_the_completion(device, velto, events, code, stdout):
    played = scenario([accepted("POST", RUN_PATH)], after("POST", RUN_PATH), *events)
    played["ws"]["actions"].append({"close": {}})  # the stream ends, the completion never came
    device.load(played)
    result = run(velto, ["suite", "run", SUITE])
    assert (result.code, result.stdout) == (code, stdout), result.stderr
    if code:
        # The client thread ends with the error, and the command line finds its reply channel closed.
        assert result.stderr.startswith("Error: Unexpected response on channel: channel is empty and disconnected\n")
        report = CLIENT_ERROR.search(result.stderr)
        assert report and report["message"] == '"The event stream closed before the command completed"', result.stderr
    else:
        assert result.stderr == ""


# --- requests answered by events wait for the event stream ---------------------------

SCRIPT_ID = "5c000000-0000-4000-8000-00000000000c"
IMAGE_ID = "8c000000-0000-4000-8000-00000000000c"


@pytest.mark.parametrize("args, method, path", [
    (["system", "pause"], "POST", "/v1/system/pause"),
    (["system", "resume"], "POST", "/v1/system/resume"),
    (["system", "stop"], "POST", "/v1/system/stop"),
    (["system", "abort"], "POST", "/v1/system/abort"),
    (["script", "add", "-l", "l", "-s", "x"], "POST", "/v1/fixture/test-scripts"),
    (["script", "set", "-u", SCRIPT_ID, "-l", "x"], "PATCH", f"/v1/fixture/test-scripts/{SCRIPT_ID}"),
    (["script", "check", "-s", "x"], "POST", "/v1/fixture/test-script/check"),
    (["script", "run", "-s", "x"], "POST", "/v1/fixture/test-script/run"),
    (["binary", "add", "-l", "fw", "-f", "fw.bin"], "POST", "/v1/dut/binary-images"),
    (["binary", "set", IMAGE_ID, "-l", "x"], "PATCH", f"/v1/dut/binary-images/{IMAGE_ID}"),
    (["binary", "program", IMAGE_ID], "POST", f"/v1/dut/binary-images/{IMAGE_ID}/program"),
    (["suite", "add", "--bundle", "b.tar"], "POST", FROM_BUNDLE),
    (["suite", "run", SUITE], "POST", RUN_PATH),
], ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_request_answered_by_events_waits_for_the_stream(device, velto, args, method, path):
    write(velto.home / "fw.bin", b"\x00fw")
    write(velto.home / "b.tar", BUNDLE_BYTES)
    # The handshake is answered late; the stream then ends once the request came.
    device.load({"routes": [{"method": method, "path": path, "status": 202, "json": {"requestUuid": REQ}}],
                 "ws": {"delay": 1.5, "actions": [after(method, path), {"close": {}}], "hold": 30}})
    result = run(velto, args)
    assert result.code in (0, 1), result.stderr
    records = device.records()
    answered = [r["seq"] for r in records if r.get("event") == "handshake_answered"]
    sent = [r["seq"] for r in records if r["kind"] == "http" and r["path"] == path]
    assert len(answered) == 1 and len(sent) == 1, records
    assert answered[0] < sent[0]
