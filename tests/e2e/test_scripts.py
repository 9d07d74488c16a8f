"""The `script` commands against the fake device: uploads, checks and runs
followed to their events, listings and downloads, replacements.

velto runs with a token, so it opens the event stream; the device answers
each request with a request UUID and then plays its events, some of them
other requests', after the request was answered.
"""

import json
import time

import pytest

from harness import after, printed, route, scenario

TOKEN = "e2e-script-token"
REQ = "5a000000-0000-4000-8000-000000000001"
REQ2 = "5a000000-0000-4000-8000-000000000002"
OTHER = "0b000000-0000-4000-8000-00000000000b"
SCRIPT = "5c000000-0000-4000-8000-00000000000c"
ADDED_A = "5d000000-0000-4000-8000-00000000000a"
ADDED_B = "5d000000-0000-4000-8000-00000000000b"
RUN = "5e000000-0000-4000-8000-00000000000e"

SCRIPTS = "/v1/fixture/test-scripts"
CHECK = "/v1/fixture/test-script/check"
AD_HOC_RUN = "/v1/fixture/test-script/run"

BAD_ARGUMENT = {"statusCode": 400, "reason": "Bad Request", "message": "no such thing"}
GENERAL = {"statusCode": 500, "reason": "Internal Server Error", "errorId": "5f000000-0000-4000-8000-00000000000f",
           "moduleCode": 1, "locationCode": 2, "locationSubCode": 3, "version": "1.0", "versionSha": "abc",
           "composite": "abc0001", "reportToUrl": "https://report.example/b/d0?c=abc0001", "message": "boom"}
NOT_FOUND = {"statusCode": 404, "reason": "Not Found", "message": "no such script"}

REPORTS = {  # how velto reports a device error record on standard error, and its exit code
    "bad argument": (BAD_ARGUMENT, "Error: 400 Bad Request: no such thing\nInvalid argument or parameter provided\n", 4),
    "general": (GENERAL, "Error: 500 Internal Server Error: boom\n\nAn error internal to the Velto itself occurred:\n"
                         "   message: \"boom\"\n   id:      5f000000-0000-4000-8000-00000000000f\n"
                         "Visit here in order to report this failure or to find out more about it:\n"
                         "   https://report.example/b/d0?c=abc0001\n\n", 5),
    "unauthorized": ({"statusCode": 401, "reason": "Unauthorized", "message": "who"},
                     "Error: 401 Unauthorized: who\n\n   Renew token and/or verify login information\n"
                     "   Use 'velto config --login' or generate using the web interface\n\n", 4),
    "resource limit": ({"statusCode": 403, "reason": "Forbidden", "message": "full"},
                       "Error: 403 Forbidden: full\n", 4),
    "not found": ({"statusCode": 404, "reason": "Not Found", "message": "gone"}, "Error: 404 Not Found: gone\n", 4),
    "conflict": ({"statusCode": 409, "reason": "Conflict", "message": "busy"}, "Error: 409 Conflict: busy\n", 4),
    "payload too large": ({"statusCode": 413, "reason": "Content Too Large", "message": "big"},
                          "Error: 413 Content Too Large: big\n", 4),
    "failed dependency": ({"statusCode": 424, "reason": "Failed Dependency", "message": "dep"},
                          "Error: 424 Failed Dependency: dep\n", 4),
    # Server-side kinds end with 5, though their records are as short as the others.
    "not implemented": ({"statusCode": 501, "reason": "Not Implemented", "message": "later"},
                        "Error: 501 Not Implemented: later\n", 5),
    "service unavailable": ({"statusCode": 503, "reason": "Service Unavailable", "message": "busy"},
                            "Error: 503 Service Unavailable: busy\n", 5),
}


def run(velto, args, timeout=30):
    return velto(args, env={"VELTO_API_TOKEN": TOKEN}, timeout=timeout)


def accepted(method, path, request_uuid=REQ, status=200):
    return route(method, path, status, json={"requestUuid": request_uuid})


# --- events as the device sends them ----------------------------------------

def completed(command, request_uuid=REQ, error=None, **payload):
    return {"eventType": "commandCompleted", "command": {command: {"requestUuid": request_uuid, **payload}},
            "result": {"error": error} if error else {"success": "ok"}}


def scripts_added(request_uuid, *uuids, event_type="testScriptsAdded"):
    return {"eventType": event_type, "requestUuid": request_uuid, "testScriptUuids": list(uuids)}


def check_completed(request_uuid, error_string="ok", line=0):
    return {"eventType": "testScriptCheckCompleted", "requestUuid": request_uuid, "errorString": error_string,
            "lineNumber": line, "bytesUsed": 10, "bytesTotal": 100}


def run_started(request_uuid):
    return {"eventType": "testScriptRunStarted", "requestUuid": request_uuid, "testCaseScriptUuid": SCRIPT,
            "testCaseScriptRunUuid": RUN}


def run_completed(request_uuid, stdout="done\n", result="pass"):
    return {"eventType": "testScriptRunCompleted", "requestUuid": request_uuid, "testScriptRunResult": result,
            "stdout": stdout, "testCaseScriptUuid": SCRIPT, "testCaseScriptRunUuid": RUN}


# --- what velto prints for them ---------------------------------------------

def added_event(request_uuid, *uuids):
    return {"TestScriptsAdded": {"requestUuid": request_uuid, "eventType": "testScriptsAdded",
                                 "testScriptUuids": sorted(uuids)}}


def changed_event(request_uuid, *uuids):
    return {"TestScriptsChanged": {"requestUuid": request_uuid, "eventType": "testScriptsChanged",
                                   "testScriptUuids": sorted(uuids)}}


def started_event(request_uuid):
    return {"TestScriptRunStarted": {"requestUuid": request_uuid, "eventType": "testScriptRunStarted",
                                     "setupScriptUuid": None, "testCaseScriptUuid": SCRIPT,
                                     "setupScriptRunUuid": None, "testCaseScriptRunUuid": RUN}}


def completed_event(request_uuid, stdout="done\n", result="pass"):
    return {"TestScriptRunCompleted": {"requestUuid": request_uuid, "eventType": "testScriptRunCompleted",
                                       "setupScriptUuid": None, "testCaseScriptUuid": SCRIPT,
                                       "setupScriptRunUuid": None, "testCaseScriptRunUuid": RUN,
                                       "testScriptRunResult": result, "stdout": stdout}}


def json_request(entry):
    assert [v for k, v in entry["headers"] if k.lower() == "content-type"] == ["application/json"]
    return entry["body"].decode()


def parts(entry):
    assert "multipart_error" not in entry, entry.get("multipart_error")
    return [(p["name"], p["filename"], p["content_type"], p["data"]) for p in entry["parts"]]


# --- upload -------------------------------------------------------------------

SCRIPT_TEXT = 'print("hi")\n'


@pytest.mark.parametrize("args, body", [
    (["-l", "lbl", "-v", "1.0", "-s", SCRIPT_TEXT],
     '{"requestUuid":null,"label":"lbl","version":"1.0","uploadedFilePath":null,"testScriptText":"print(\\"hi\\")\\n"}'),
    (["-l", "lbl", "-s", "x"],
     '{"requestUuid":null,"label":"lbl","version":null,"uploadedFilePath":null,"testScriptText":"x"}'),
], ids=["with version", "without version"])
def test_add_text_sends_the_json_body_and_prints_the_last_own_added_event(device, velto, args, body):
    device.load(scenario(
        [accepted("POST", SCRIPTS)],
        after("POST", SCRIPTS),
        scripts_added(OTHER, ADDED_B),                  # another request's
        scripts_added(REQ, ADDED_A),                    # ours, replaced by the next
        completed("FixtureAddTestScript", OTHER, label="other"),
        scripts_added(REQ, ADDED_B, ADDED_A),           # ours, kept
        completed("FixtureAddTestScript", REQ, label="lbl"),
        scripts_added(REQ, ADDED_B)))                   # after the completion: never seen
    result = run(velto, ["script", "add", *args])
    assert result == (0, printed(added_event(REQ, ADDED_A, ADDED_B)), "")
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"]) == ("POST", SCRIPTS, "")
    assert json_request(request) == body


@pytest.mark.parametrize("name, version, fields", [
    ("scripts/my test.py", ["-v", "2.1"], [("label", None, None, b"lbl"), ("version", None, None, b"2.1")]),
    ('odd"name.py', [], [("label", None, None, b"lbl")]),
], ids=["with version", "without version, quote in the name"])
def test_add_file_uploads_the_parts_in_order(device, velto, name, version, fields):
    content = b"import sys\x00\xff\n" * 100
    path = velto.home / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)
    device.load(scenario([accepted("POST", SCRIPTS)], after("POST", SCRIPTS), scripts_added(REQ, ADDED_A),
                         completed("FixtureAddTestScript", REQ, label="lbl")))
    result = run(velto, ["script", "add", "-l", "lbl", *version, "-f", name])
    assert result == (0, printed(added_event(REQ, ADDED_A)), "")
    [request] = device.requests()
    assert request["headers"] and request["path"] == SCRIPTS
    # The file name is the path as typed; a quote is escaped so it cannot end the header.
    assert parts(request) == [("file", name.replace('"', "%22"), "application/octet-stream", content), *fields]


def test_add_of_an_unreadable_file_sends_nothing(device, velto):
    device.load(scenario([accepted("POST", SCRIPTS)]))
    result = run(velto, ["script", "add", "-l", "lbl", "-f", "missing.py"])
    assert result.code == 1
    assert result.stdout == ""
    assert result.stderr.startswith("Error:\nAn unexpected error occurred:\n\n   message: \"I/O error: ")
    assert device.requests() == []


@pytest.mark.parametrize("report", REPORTS)
def test_completion_error_is_reported_once(device, velto, report):
    record, text, code = REPORTS[report]
    device.load(scenario([accepted("POST", SCRIPTS)], after("POST", SCRIPTS),
                         scripts_added(REQ, ADDED_A),   # kept, but the error wins
                         completed("FixtureAddTestScript", REQ, error=record, label="l")))
    result = run(velto, ["script", "add", "-l", "l", "-s", "x"])
    assert result == (code, "", text)


def test_refused_upload_is_reported_without_a_wait(device, velto):
    device.load(scenario([route("POST", SCRIPTS, 400, json={"error": BAD_ARGUMENT})]))
    assert run(velto, ["script", "add", "-l", "l", "-s", "x"]) == (4, "", REPORTS["bad argument"][1])


# --- success without the event that names the result --------------------------

@pytest.mark.parametrize("args, path, command, payload", [
    (["add", "-l", "l", "-s", "x"], SCRIPTS, "FixtureAddTestScript", {"label": "l"}),
    (["check", "-s", "x"], CHECK, "FixtureCheckAdHocTestScript", {}),
    (["run", "-s", "x"], AD_HOC_RUN, "FixtureRunAdHocTestScript", {}),
    (["run", SCRIPT, "-t", "5"], f"{SCRIPTS}/{SCRIPT}/run", "FixtureRunTestScript", {"uuid": SCRIPT}),
], ids=["add", "check", "ad hoc run", "stored run"])
def test_success_without_its_effect_event_prints_empty_object(device, velto, args, path, command, payload):
    device.load(scenario([accepted("POST", path)], after("POST", path),
                         completed(command, REQ, **payload)))
    assert run(velto, ["script", *args]) == (0, "{}\n", "")


# --- check --------------------------------------------------------------------

def test_check_text_prints_its_result_event(device, velto):
    device.load(scenario([accepted("POST", CHECK)], after("POST", CHECK),
                         check_completed(OTHER, "other's", 1),
                         check_completed(REQ, "SyntaxError: invalid syntax", 3),
                         completed("FixtureCheckAdHocTestScript", REQ)))
    result = run(velto, ["script", "check", "-s", "def (:\n"])
    assert result == (0, printed({"TestScriptCheckCompleted": {
        "requestUuid": REQ, "eventType": "testScriptCheckCompleted", "errorString": "SyntaxError: invalid syntax",
        "lineNumber": 3, "bytesUsed": 10, "bytesTotal": 100}}), "")
    [request] = device.requests()
    assert json_request(request) == '{"requestUuid":null,"uploadedFilePath":null,"testScriptText":"def (:\\n"}'


def test_check_file_uploads_one_part(device, velto):
    (velto.home / "c.py").write_bytes(b"pass\n")
    device.load(scenario([accepted("POST", CHECK)], after("POST", CHECK), check_completed(REQ),
                         completed("FixtureCheckAdHocTestScript", REQ)))
    result = run(velto, ["script", "check", "-f", "c.py"])
    assert result.code == 0 and result.stdout == printed({"TestScriptCheckCompleted": {
        "requestUuid": REQ, "eventType": "testScriptCheckCompleted", "errorString": "ok", "lineNumber": 0,
        "bytesUsed": 10, "bytesTotal": 100}})
    [request] = device.requests()
    assert parts(request) == [("file", "c.py", "application/octet-stream", b"pass\n")]


# --- run ------------------------------------------------------------------------

STORED_RUN = f"{SCRIPTS}/{SCRIPT}/run"


@pytest.mark.parametrize("args, path, command, payload, events, shown, wait", [
    # Time-out 0 on a stored script: its own start, whatever came before.
    (["run", SCRIPT, "-t", "0"], STORED_RUN, "FixtureRunTestScript", {"uuid": SCRIPT},
     [run_started(OTHER), run_completed(REQ), {"eventType": "somethingElse", "requestUuid": REQ}, run_started(REQ)],
     started_event(REQ), 10000),
    (["run", "-u", SCRIPT, "--timeout", "0"], STORED_RUN, "FixtureRunTestScript", {"uuid": SCRIPT},
     [run_started(REQ), run_completed(REQ)], started_event(REQ), 10000),
    # A time-out above 0, or none: the completion, the last own completed event.
    (["run", SCRIPT, "-t", "5"], STORED_RUN, "FixtureRunTestScript", {"uuid": SCRIPT},
     [run_started(REQ), run_completed(OTHER, "theirs"), run_completed(REQ, "first"), run_completed(REQ, "last"),
      completed("FixtureRunTestScript", OTHER, uuid=SCRIPT)],
     completed_event(REQ, "last"), 6000),
    (["run", SCRIPT], STORED_RUN, "FixtureRunTestScript", {"uuid": SCRIPT},
     [run_completed(REQ, "out", "failAssertion")], completed_event(REQ, "out", "failAssertion"), 60000),
    # Ad hoc runs always wait for the completion, time-out 0 included.
    (["run", "-s", "x", "-t", "0"], AD_HOC_RUN, "FixtureRunAdHocTestScript", {},
     [run_started(REQ), run_completed(REQ)], completed_event(REQ), 10000),
    (["run", "-f", "r.py", "-t", "3"], AD_HOC_RUN, "FixtureRunAdHocTestScript", {},
     [run_completed(OTHER), run_completed(REQ)], completed_event(REQ), 4000),
], ids=["stored t=0", "stored --uuid t=0", "stored t=5", "stored no time-out", "ad hoc text t=0", "ad hoc file t=3"])
def test_run_waits_for_its_own_event(device, velto, args, path, command, payload, events, shown, wait):
    (velto.home / "r.py").write_bytes(b"print(1)\n")
    device.load(scenario([accepted("POST", path)], after("POST", path), *events, completed(command, REQ, **payload)))
    result = run(velto, ["-vv", "script", *args])
    assert result.code == 0, result.stderr
    assert result.stdout == printed(shown)
    assert f"Request sent, waiting up to {wait} msec for response" in result.stderr
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"]) == ("POST", path, "")
    if "-s" in args:
        assert json_request(request) == '{"requestUuid":null,"uploadedFilePath":null,"testScriptText":"x"}'
    elif "-f" in args:
        assert parts(request) == [("file", "r.py", "application/octet-stream", b"print(1)\n")]
    else:
        assert request["body"] == b""


def test_run_failure_is_reported_once(device, velto):
    device.load(scenario([accepted("POST", STORED_RUN)], after("POST", STORED_RUN), run_completed(REQ),
                         completed("FixtureRunTestScript", REQ, error=BAD_ARGUMENT, uuid=SCRIPT)))
    assert run(velto, ["script", "run", SCRIPT, "-t", "5"]) == (4, "", REPORTS["bad argument"][1])


def test_run_of_an_unknown_script_is_refused_without_a_wait(device, velto):
    device.load(scenario([route("POST", STORED_RUN, 404, json={"error": NOT_FOUND})]))
    assert run(velto, ["script", "run", SCRIPT]) == (4, "", "Error: 404 Not Found: no such script\n")


def test_run_gives_up_one_second_after_its_time_out(device, velto):
    # Only other requests' events: the wait goes on until the command line
    # gives up, and then ends with it.
    device.load(scenario([accepted("POST", STORED_RUN)], after("POST", STORED_RUN),
                         *[run_completed(OTHER)] * 20))
    start = time.monotonic()
    result = run(velto, ["script", "run", SCRIPT, "-t", "1"], timeout=20)
    assert result == (3, "", "Error: Operation timed out\n")
    assert time.monotonic() - start >= 2.0


def test_completion_wait_over_a_busy_stream(device, velto):
    # Three thousand events of another request before ours (sent as compact
    # texts: the device takes scenarios up to 1 MiB).
    busy = []
    for i in range(1500):
        busy += [run_completed(OTHER, f"other {i}"), completed("FixtureRunTestScript", OTHER, uuid=SCRIPT)]
    texts = [{"text": json.dumps(event, separators=(",", ":"))} for event in busy]
    device.load({"routes": [accepted("POST", STORED_RUN)],
                 "ws": {"actions": [after("POST", STORED_RUN), *texts, {"json": run_completed(REQ, "ours")},
                                    {"json": completed("FixtureRunTestScript", REQ, uuid=SCRIPT)}],
                        "hold": 60}})
    assert run(velto, ["script", "run", SCRIPT, "-t", "30"], timeout=60) == (0, printed(completed_event(REQ, "ours")),
                                                                             "")


def test_busy_stream_does_not_hold_up_the_end(device, velto):
    # Other requests' events keep coming, ours never: when the command line
    # gives up, the wait ends and velto exits.
    actions = [after("POST", STORED_RUN)]
    for i in range(300):  # 30 s of events
        actions += [{"text": json.dumps(run_completed(OTHER, f"other {i}"), separators=(",", ":"))}] * 10
        actions.append({"sleep": 0.1})
    device.load({"routes": [accepted("POST", STORED_RUN)], "ws": {"actions": actions, "hold": 60}})
    result = run(velto, ["script", "run", SCRIPT, "-t", "1"], timeout=15)
    assert result == (3, "", "Error: Operation timed out\n")


# --- listing and download ---------------------------------------------------

METADATA = {"label": "blink", "version": "1.0", "tags": ["a", "b"], "readOnly": None, "extendedReadOnly": None}


@pytest.mark.parametrize("args, path, query, answer", [
    (["--all"], SCRIPTS, "metadata=none", {"testScriptUuids": [ADDED_B, ADDED_A]}),
    (["--all", "--long"], SCRIPTS, "metadata=extended", {"metadata": {ADDED_B: METADATA, ADDED_A: METADATA}}),
    (["--tag", "a b&c"], SCRIPTS, "metadata=none&filter-by-tag=a+b%26c", {"testScriptUuids": [ADDED_A]}),
    (["-t", "x", "-l"], SCRIPTS, "metadata=extended&filter-by-tag=x", {"metadata": {ADDED_A: METADATA}}),
    (["--uuid", SCRIPT, "--long"], f"{SCRIPTS}/{SCRIPT}", "metadata=extended", {"metadata": METADATA}),
    ([SCRIPT, "-l"], f"{SCRIPTS}/{SCRIPT}", "metadata=extended", {"metadata": METADATA}),
], ids=["all uuids", "all with metadata", "tagged uuids", "tagged with metadata", "one by --uuid", "one positional"])
def test_get_lists_and_fetches(device, velto, args, path, query, answer):
    device.load(scenario([route("GET", path, json=answer)]))
    result = run(velto, ["script", "get", *args])
    expected = dict(answer)
    if "testScriptUuids" in answer:
        expected["testScriptUuids"] = sorted(answer["testScriptUuids"])
    elif path == SCRIPTS:
        expected["metadata"] = dict(sorted(answer["metadata"].items()))
    assert result == (0, printed(expected), "")
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"]) == ("GET", path, query)


def test_get_downloads_into_a_file_replacing_an_older_longer_one(device, velto):
    content = b"print('new')\n\x00\xfe"
    target = velto.home / "out.py"
    target.write_bytes(b"old content that is much longer than the new one\n" * 50)
    device.load(scenario([route("GET", f"{SCRIPTS}/{SCRIPT}", body=content)]))
    assert run(velto, ["script", "get", "--uuid", SCRIPT, "--file", "out.py"]) == (0, "{}\n", "")
    assert target.read_bytes() == content
    [request] = device.requests()
    assert (request["path"], request["query"]) == (f"{SCRIPTS}/{SCRIPT}", "")
    assert [p.name for p in velto.home.iterdir() if p.name.startswith("out.py")] == ["out.py"]


def test_get_download_refused_leaves_the_file_untouched(device, velto):
    target = velto.home / "out.py"
    target.write_bytes(b"keep me\n")
    device.load(scenario([route("GET", f"{SCRIPTS}/{SCRIPT}", 404, json={"error": NOT_FOUND})]))
    result = run(velto, ["script", "get", "-u", SCRIPT, "-f", "out.py"])
    assert result == (4, "", "Error: 404 Not Found: no such script\n")
    assert target.read_bytes() == b"keep me\n"
    assert sorted(p.name for p in velto.home.iterdir() if p.name.startswith("out.py")) == ["out.py"]


def test_get_by_uuid_needs_a_file_or_long(device, velto):
    device.load(scenario([]))
    result = run(velto, ["-vvv", "script", "get", SCRIPT])
    assert result.code == 3
    assert result.stdout == ""
    assert "ERROR: File name must be specified when getting by UUID and not viewing long output\n" in result.stderr
    assert "Getting test script(s)..." not in result.stderr
    assert device.requests() == []


# --- replacement --------------------------------------------------------------

ONE = f"{SCRIPTS}/{SCRIPT}"


def changed(request_uuid, *uuids, event_type="testScriptsChanged"):
    return {"eventType": event_type, "requestUuid": request_uuid, "testScriptUuids": list(uuids or [SCRIPT])}


@pytest.mark.parametrize("content, put_body", [
    (["-s", "new text"], '{"requestUuid":null,"uploadedFilePath":null,"testScriptText":"new text"}'),
    (["-f", "new.py"], None),
], ids=["text", "file"])
def test_set_content_and_metadata(device, velto, content, put_body):
    (velto.home / "new.py").write_bytes(b"print(2)\n")
    device.load(scenario(
        [accepted("PUT", ONE, REQ), accepted("PATCH", ONE, REQ2)],
        after("PUT", ONE),
        # Read by its members: an own text naming another kind is the change.
        changed(OTHER), changed(REQ, ADDED_A, event_type="testScriptsAdded"), changed(REQ),
        after("PATCH", ONE),
        changed(REQ2)))
    result = run(velto, ["script", "set", "-u", SCRIPT, "-l", "new", "-v", "2", *content])
    # Two replies; the command line prints the first, the content step's.
    assert result == (0, printed(changed_event(REQ, ADDED_A)), "")
    # The command line stops reading after that reply, yet it leaves before
    # the metadata step only once that step is done.
    put, patch = device.requests()
    assert (put["method"], put["path"], patch["method"], patch["path"]) == ("PUT", ONE, "PATCH", ONE)
    if put_body:
        assert json_request(put) == put_body
    else:
        assert parts(put) == [("file", "new.py", "application/octet-stream", b"print(2)\n")]
    assert json_request(patch) == '{"requestUuid":null,"version":"2","label":"new"}'


@pytest.mark.parametrize("args, body", [
    (["-l", "new"], '{"requestUuid":null,"version":null,"label":"new"}'),
    ([], '{"requestUuid":null,"version":null,"label":null}'),
], ids=["label", "nothing"])
def test_set_metadata_only(device, velto, args, body):
    device.load(scenario([accepted("PATCH", ONE, REQ2)], after("PATCH", ONE), changed(OTHER), changed(REQ2)))
    assert run(velto, ["script", "set", "--uuid", SCRIPT, *args]) == (0, printed(changed_event(REQ2, SCRIPT)), "")
    [patch] = device.requests()
    assert json_request(patch) == body


def test_set_after_an_answer_without_content_takes_the_first_change(device, velto):
    device.load(scenario([route("PATCH", ONE, 204)], after("PATCH", ONE), changed(OTHER, ADDED_A)))
    assert run(velto, ["script", "set", "-u", SCRIPT]) == (0, printed(changed_event(OTHER, ADDED_A)), "")


def test_set_with_a_refused_content_step_sends_no_patch(device, velto):
    device.load(scenario([route("PUT", ONE, 404, json={"error": NOT_FOUND}), accepted("PATCH", ONE, REQ2)]))
    result = run(velto, ["script", "set", "-u", SCRIPT, "-l", "x", "-s", "text"])
    assert result == (4, "", "Error: 404 Not Found: no such script\n")
    assert [e["method"] for e in device.requests()] == ["PUT"]


def test_set_whose_content_change_is_never_announced_changes_no_metadata(device, velto):
    # The command line gives up at its deadline without a reply: the label
    # must stay as it was, so the metadata step is never sent.
    (velto.home / "s.py").write_bytes(b"print(3)\n")
    silent = scenario([accepted("PUT", ONE, REQ), accepted("PATCH", ONE, REQ2)])
    # The stream stays open past the command line's deadline: its end is not
    # what this test is about, and on a slow machine it would come first.
    silent["ws"]["hold"] = 150
    device.load(silent)
    result = run(velto, ["script", "set", "-u", SCRIPT, "-l", "newlabel", "-f", "s.py"], timeout=140)
    assert result == (3, "", "Error: Operation timed out\n")
    assert [e["method"] for e in device.requests()] == ["PUT"]


def test_set_with_an_unreadable_file_sends_nothing(device, velto):
    device.load(scenario([accepted("PUT", ONE), accepted("PATCH", ONE, REQ2)]))
    result = run(velto, ["script", "set", "-u", SCRIPT, "-l", "x", "-f", "missing.py"])
    assert result.code == 1
    assert result.stderr.startswith("Error:\nAn unexpected error occurred:\n\n   message: \"I/O error: ")
    assert device.requests() == []


def test_upload_answered_without_content_ends_the_client_thread(device, velto):
    device.load(scenario([route("POST", SCRIPTS, 204)]))
    result = run(velto, ["script", "add", "-l", "l", "-s", "x"])
    assert result.code == 1
    assert result.stdout == ""
    assert result.stderr.startswith("Error: Unexpected response on channel: channel is empty and disconnected\n"
                                    "Error:\nAn unexpected error occurred:\n\n"
                                    "   message: \"Unexpected empty response\"\n"), result.stderr
