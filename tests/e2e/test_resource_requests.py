"""velto against the fake device: DUT and fixture requests, tags, removals, run
listings, run output and results.

Every test checks the requests the device received (method, raw path, raw
query, body bytes, every header) and velto's exact standard output, standard
error and exit code. One table of families drives the tag, removal and run
tests.
"""

import json
import re
from collections import namedtuple

import pytest

from harness import route

TOKEN = "e2e-token"
UUID = "0c5a7f42-3d1e-4b7a-9f10-2a6c8e4d5b01"
PARENT = "9b8f0e3c-5a2d-4c61-8e7f-1d2c3b4a5f60"
OTHER = "1e2d3c4b-5a69-4788-9a0b-c1d2e3f40516"
LOW = "05f3a1b2-c4d5-4e6f-8a9b-0c1d2e3f4a5b"


def error_body(status, reason, message):
    return {"error": {"statusCode": status, "reason": reason, "message": message}}


NOT_FOUND = error_body(404, "Not Found", "no such thing")
NOT_FOUND_REPORT = "Error: 404 Not Found: no such thing\n"

# --- running velto ------------------------------------------------------------


def run(velto, device, routes, args, verbosity=0):
    """Loads the routes (and an event stream that stays open), runs velto with a
    token from the environment, and gives its result and the HTTP requests the
    device received, in order."""
    device.load({"routes": routes, "ws": {"actions": [], "hold": 60}})
    flags = ["-" + "v" * verbosity] if verbosity else []
    result = velto(flags + args, env={"VELTO_API_TOKEN": TOKEN, "VELTO_API_HOSTNAME": device.hostname},
                   hostname=None)
    return result, device.requests()


def expected_headers(device, method, body=None, json_content=True):
    """Every header velto sends, in order: the device's host, the bearer token,
    Accept, the JSON content type of the request helper (downloads send none),
    and the length of a body."""
    headers = [["Host", device.hostname], ["Accept", "*/*"], ["Authorization", f"Bearer {TOKEN}"]]
    if json_content:
        headers.append(["Content-Type", "application/json"])
    if body is not None or method in ("POST", "PUT"):
        headers.append(["Content-Length", str(len(body or b""))])
    return headers


def check_request(device, entry, method, path, query="", body=None, json_content=True):
    assert (entry["method"], entry["path"], entry["query"]) == (method, path, query)
    assert entry["body"] == (body or b"")
    assert entry["headers"] == expected_headers(device, method, body, json_content)


def check_requests(device, requests, expected):
    """expected: (method, path, query, body) in order."""
    assert [(e["method"], e["path"], e["query"], e["body"]) for e in requests] == \
        [(m, p, q, b or b"") for m, p, q, b in expected]
    for entry, (method, path, query, body) in zip(requests, expected):
        check_request(device, entry, method, path, query, body)


def client_report(stderr, message):
    """The program's report of a client error whose message is `message`."""
    quoted = re.escape(json.dumps(message))
    pattern = (r"Error:\nAn unexpected error occurred:\n\n"
               rf"   message: {quoted}\n"
               r"   id:      [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n\n"
               r"Report this failure or find out more about it here, or try verbose mode \(`-vvv`\):\n\n"
               r"   https?://\S+/b/d0\?c=[0-9a-f]{28,32}\n\n")
    return re.fullmatch(pattern, stderr) is not None


def pretty(value):
    return json.dumps(value, indent=2) + "\n"


def handler_lines(stderr, target):
    """The messages that velto logged under `target`, by level."""
    found = []
    for line in stderr.splitlines():
        match = re.fullmatch(r"\[\S+ (ERROR|WARN |INFO |DEBUG) (\S+)\] (.*)", line)
        if match and match.group(2) == target:
            found.append((match.group(1).strip(), match.group(3)))
    return found


# --- DUT and fixture ----------------------------------------------------------

GpioCase = namedtuple("GpioCase", "args method path body reply stdout")

GPIO_CASES = [
    GpioCase(["dut", "restart"], "POST", "/v1/dut/restart", None,
             {"json": {}}, "{}\n"),
    GpioCase(["dut", "restart"], "POST", "/v1/dut/restart", None,
             {"status": 204}, "{}\n"),
    GpioCase(["fixture", "restart"], "POST", "/v1/fixture/restart", None,
             {"json": {"anything": 1}}, "{}\n"),
    GpioCase(["fixture", "restart"], "POST", "/v1/fixture/restart", None,
             {"status": 204}, "{}\n"),
    GpioCase(["fixture", "set-gpio-direction", "-i", "2", "-d", "out"], "PUT",
             "/v1/fixture/gpio/2/direction", b'{"directionOut":true}', {"status": 204}, "{}\n"),
    GpioCase(["fixture", "set-gpio-direction", "--index", "0", "--direction", "in"], "PUT",
             "/v1/fixture/gpio/0/direction", b'{"directionOut":false}', {"json": {}}, "{}\n"),
    GpioCase(["fixture", "set-gpio", "-i", "3", "-o", "off"], "PUT",
             "/v1/fixture/gpio/3", b'{"state":false}', {"status": 204}, "{}\n"),
    GpioCase(["fixture", "set-gpio", "-i", "1", "--on-or-off", "on"], "PUT",
             "/v1/fixture/gpio/1", b'{"state":true}', {"status": 201, "json": {}}, "{}\n"),
    GpioCase(["fixture", "get-gpio-direction", "-i", "0"], "GET",
             "/v1/fixture/gpio/0/direction", None, {"json": {"directionOut": False}},
             '{\n  "directionOut": false\n}\n'),
    GpioCase(["fixture", "get-gpio", "-i", "3"], "GET",
             "/v1/fixture/gpio/3", None, {"json": {"state": True}}, '{\n  "state": true\n}\n'),
]


@pytest.mark.parametrize("case", GPIO_CASES, ids=lambda c: " ".join(c.args[:2]) + f" {c.reply}")
def test_dut_and_fixture_requests(velto, device, case):
    reply = dict(case.reply)
    result, requests = run(velto, device, [route(case.method, case.path, reply.pop("status", 200), **reply)],
                           case.args)
    assert result == (0, case.stdout, "")
    assert len(requests) == 1
    check_request(device, requests[0], case.method, case.path, body=case.body)


@pytest.mark.parametrize("args, path", [
    (["fixture", "get-gpio", "-i", "2"], "/v1/fixture/gpio/2"),
    (["fixture", "set-gpio-direction", "-i", "1", "-d", "in"], "/v1/fixture/gpio/1/direction"),
    (["dut", "restart"], "/v1/dut/restart"),
])
def test_dut_and_fixture_device_errors_keep_their_code(velto, device, args, path):
    method = {"get-gpio": "GET", "set-gpio-direction": "PUT", "restart": "POST"}[args[1]]
    result, requests = run(velto, device, [
        route(method, path, 404, json=NOT_FOUND)], args)
    assert result == (4, "", NOT_FOUND_REPORT)
    assert len(requests) == 1


# --- the families ---------------------------------------------------------------

# One row per family: the command, its collection path, the option and query key
# of its removal filter with a value for it, and for run records the reply
# records of a listing (records, UUIDs), a record and the texts logged per row
# of the selection table.
Family = namedtuple("Family", "command path filter_option filter_key filter_value tags "
                              "records_key uuids_key record log_target listing_texts")

SCRIPT_RUN = {"uuid": UUID, "startRequestUuid": OTHER, "testScriptUuid": PARENT,
              "testScriptSha256": "ab" * 32, "testScriptVersion": "1.0",
              "testScriptModificationCount": 2, "startTime": "2026-01-02T03:04:05Z",
              "finishTime": None, "result": "pass", "wasRunAsTestCaseScript": False}
PROGRAM_RUN = {"uuid": UUID, "startRequestUuid": OTHER, "binaryImageUuid": PARENT,
               "startTime": "2026-01-02T03:04:05Z", "finishTime": "2026-01-02T03:05:00Z",
               "result": "success", "totalOutputSize": 512}
SUITE_RUN = {"uuid": UUID, "testSuiteUuid": PARENT, "startRequestUuid": OTHER,
             "abortRequestUuid": None, "startTime": "2026-01-02T03:04:05Z", "finishTime": None,
             "note": "n", "summary": "s", "result": "pass", "testCaseRuns": []}

STORED = [
    Family("script", "/v1/fixture/test-scripts", "--tag", "filter-by-tag", "smoke test&x", True,
           None, None, None, None, None),
    Family("binary", "/v1/dut/binary-images", "--tag", "filter-by-tag", "smoke test&x", True,
           None, None, None, None, None),
    Family("suite", "/v1/test-suites", "--tag", "filter-by-tag", "smoke test&x", True,
           None, None, None, None, None),
]
RUNS = [
    Family("script-run", "/v1/test-script-runs", "--script-uuid", "filter-by-test-script", PARENT, False,
           "testScriptRuns", "testScriptRunsUuids", SCRIPT_RUN, "velto_client::test_script_run_handlers",
           ["List of all script runs with metadata", "List of all script runs as uuids",
            "List of script runs for given script with metadata", "List of matching script runs as uuids",
            "Single script run details with metadata"]),
    Family("binary-program", "/v1/binary-image-programs", "--binary-uuid", "filter-by-binary-image", PARENT,
           False, "binaryImagePrograms", "binaryImageProgramsUuids", PROGRAM_RUN,
           "velto_client::binary_image_program_handlers",
           ["List of all binary programs with metadata", "List of all binary programs as uuids",
            "List of binary image programs for given binary with metadata",
            "List of matching binary image programs as uuids", "Single binary program details with metadata"]),
    Family("suite-run", "/v1/test-suite-runs", "--suite-uuid", "filter-by-test-suite", PARENT, False,
           "testSuiteRuns", "testSuiteRunsUuids", SUITE_RUN, "velto_client::test_suite_run_handlers",
           ["List of all suite runs with metadata", "List of all suite runs as uuids",
            "List of suite runs for given suite with metadata", "List of matching suite runs as uuids",
            "Single suite run details with metadata"]),
]
FAMILIES = STORED + RUNS


def ids(family):
    return family.command


# --- tags ---------------------------------------------------------------------

def tag_add(family, tag):
    return ("POST", f"{family.path}/{UUID}/tags", "", json.dumps({"tag": tag}, separators=(",", ":")).encode())


def tag_remove(family, encoded):
    return ("DELETE", f"{family.path}/{UUID}/tags/{encoded}", "", None)


@pytest.mark.parametrize("family", STORED, ids=ids)
def test_tags_are_added_then_removed_in_order_each_one_path_segment(velto, device, family):
    tags = f"{family.path}/{UUID}/tags"
    result, requests = run(velto, device, [
        route("POST", tags, 200, json={}),
        route("DELETE", f"{tags}/x%2Fy%25z", 204),
        route("DELETE", f"{tags}/q%3F%23%C3%A9~_.-%2B%40%3A", 202, json={}),
        route("DELETE", f"{tags}/two", 201, json={}),
    ], [family.command, "tag", UUID, "--add", "x/y%z", "-a", "two", "--add", "x/y%z",
        "--remove", "x/y%z", "-r", "q?#é~_.-+@:", "-r", "two"])
    assert result == (0, "{}\n", "")
    check_requests(device, requests, [
        tag_add(family, "x/y%z"), tag_add(family, "two"), tag_add(family, "x/y%z"),
        tag_remove(family, "x%2Fy%25z"), tag_remove(family, "q%3F%23%C3%A9~_.-%2B%40%3A"), tag_remove(family, "two"),
    ])


@pytest.mark.parametrize("family", STORED, ids=ids)
def test_tags_stop_at_the_first_failure(velto, device, family):
    tags = f"{family.path}/{UUID}/tags"
    result, requests = run(velto, device, [
        route("POST", tags, 204),
        route("DELETE", f"{tags}/r1", 204),
        route("DELETE", f"{tags}/r2", 404, json=NOT_FOUND),
        route("DELETE", f"{tags}/r3", 204),
    ], [family.command, "tag", UUID, "-a", "a1", "-a", "a2", "-r", "r1", "-r", "r2", "-r", "r3"])
    assert result == (4, "", NOT_FOUND_REPORT)
    check_requests(device, requests, [tag_add(family, "a1"), tag_add(family, "a2"),
                                      tag_remove(family, "r1"), tag_remove(family, "r2")])


@pytest.mark.parametrize("family", STORED, ids=ids)
def test_tag_without_lists_sends_nothing(velto, device, family):
    result, requests = run(velto, device, [], [family.command, "tag", UUID])
    assert result == (0, "{}\n", "")
    assert requests == []


@pytest.mark.parametrize("family", STORED, ids=ids)
@pytest.mark.parametrize("refused", ["", ".", ".."])
def test_tags_that_are_no_path_segment_refuse_the_whole_request(velto, device, family, refused):
    # An empty segment, "." or ".." would address the resource or its
    # collection instead of a tag: nothing at all is sent, not even the adds.
    tags = f"{family.path}/{UUID}/tags"
    result, requests = run(velto, device, [route("POST", tags, 204), route("DELETE", f"{tags}/ok", 204)],
                           [family.command, "tag", UUID, "-a", "new", "-r", "ok", "-r", refused])
    assert (result.code, result.stdout) == (1, "")
    assert client_report(result.stderr, f"Invalid tag to remove: {json.dumps(refused)}"), result.stderr
    assert requests == []


# --- removals -----------------------------------------------------------------

def removal_cases():
    cases = []
    for family in FAMILIES:
        keep = family.command == "suite"

        def query(*pairs, keep_linked="false"):
            pairs = list(pairs) + ([f"keep-linked={keep_linked}"] if keep else [])
            return "&".join(pairs)
        filter_pair = f"{family.filter_key}=" + ("smoke+test%26x" if family.tags else PARENT)
        cases += [
            (family, [UUID], f"{family.path}/{UUID}", query()),
            (family, ["--uuid", UUID], f"{family.path}/{UUID}", query()),
            (family, ["-a"], family.path, query()),
            (family, [family.filter_option, family.filter_value], family.path, query(filter_pair)),
        ]
        if keep:
            cases += [
                (family, [UUID, "--keep-linked"], f"{family.path}/{UUID}", query(keep_linked="true")),
                (family, ["-t", "smoke test&x", "-k"], family.path, query(filter_pair, keep_linked="true")),
            ]
    return cases


@pytest.mark.parametrize("family, args, path, query", removal_cases(),
                         ids=lambda v: v.command if isinstance(v, Family) else None)
def test_removal_selects_by_path_and_form_encoded_query(velto, device, family, args, path, query):
    result, requests = run(velto, device, [route("DELETE", path, 204)], [family.command, "remove"] + args)
    assert result == (0, "Ok\n", "")
    check_requests(device, requests, [("DELETE", path, query, None)])


@pytest.mark.parametrize("family", FAMILIES, ids=ids)
@pytest.mark.parametrize("reply", [{"status": 200, "json": {}}, {"status": 202, "json": {}},
                                   {"status": 201, "json": {"removed": 3}}],
                         ids=["200", "202", "201-extra-keys"])
def test_removal_answered_with_a_json_body_is_a_success(velto, device, family, reply):
    reply = dict(reply)
    result, requests = run(velto, device, [route("DELETE", family.path, reply.pop("status"), **reply)],
                           [family.command, "remove", "--all"])
    assert result == (0, "Ok\n", "")
    assert len(requests) == 1


@pytest.mark.parametrize("family", FAMILIES, ids=ids)
def test_removal_device_error_and_unreadable_body(velto, device, family):
    path = f"{family.path}/{UUID}"
    result, _ = run(velto, device, [route("DELETE", path, 404, json=NOT_FOUND)], [family.command, "remove", UUID])
    assert result == (4, "", NOT_FOUND_REPORT)
    # An empty 200 body is not a record: the failure is reported, not "Ok".
    result, _ = run(velto, device, [route("DELETE", path, 200, body="")], [family.command, "remove", UUID])
    assert (result.code, result.stdout) == (2, "")
    assert result.stderr.startswith("Error: HTTP: ")


# --- run listings ---------------------------------------------------------------

def listing_cases():
    cases = []
    for family in RUNS:
        other = dict(family.record, uuid=LOW)
        records = {family.records_key: {UUID: family.record, LOW: other}}
        printed_records = {family.records_key: {LOW: other, UUID: family.record}}
        uuids = {family.uuids_key: [UUID, LOW]}
        printed_uuids = {family.uuids_key: [LOW, UUID]}
        single = {family.records_key: {UUID: family.record}}
        parent = f"{family.filter_key}={PARENT}"
        texts = family.listing_texts
        cases += [
            (family, ["-a", "-l"], family.path, "metadata=extended", records, printed_records, texts[0]),
            (family, ["--all"], family.path, "metadata=none", uuids, printed_uuids, texts[1]),
            (family, [family.filter_option, PARENT, "--long"], family.path, f"metadata=extended&{parent}",
             records, printed_records, texts[2]),
            (family, [family.filter_option, PARENT], family.path, f"metadata=none&{parent}",
             uuids, printed_uuids, texts[3]),
            (family, [UUID], f"{family.path}/{UUID}", "metadata=extended", single, single, texts[4]),
            (family, ["-u", UUID, "-l"], f"{family.path}/{UUID}", "metadata=extended", single, single, texts[4]),
        ]
    return cases


@pytest.mark.parametrize("family, args, path, query, reply, printed, info", listing_cases(),
                         ids=lambda v: v.command if isinstance(v, Family) else None)
def test_run_listing_rows(velto, device, family, args, path, query, reply, printed, info):
    result, requests = run(velto, device, [route("GET", path, json=reply)], [family.command, "get"] + args,
                           verbosity=2)
    assert (result.code, result.stdout) == (0, pretty(printed))
    assert handler_lines(result.stderr, family.log_target) == [("INFO", info)]
    assert " ERROR " not in result.stderr
    check_requests(device, requests, [("GET", path, query, None)])


def large_listings(count=4000):
    runs = {}
    for index in range(count):
        key = f"{index * 2654435761 % (1 << 32):08x}-0000-4000-8000-{index:012x}"
        runs[key] = dict(SCRIPT_RUN, uuid=key, testScriptModificationCount=index,
                         testScriptVersion="v\"" + "é" * (index % 5) + "\n")
    uuids = list(runs)
    return [
        (["-a", "-l"], "metadata=extended", {"testScriptRuns": runs},
         {"testScriptRuns": dict(sorted(runs.items()))}),
        (["-a"], "metadata=none", {"testScriptRunsUuids": uuids}, {"testScriptRunsUuids": sorted(uuids)}),
    ]


@pytest.mark.parametrize("args, query, reply, printed", large_listings(), ids=["records", "uuids"])
def test_large_listing_prints_whole_and_in_order(velto, device, tmp_path, args, query, reply, printed):
    # Megabytes of text, many times the print buffer.
    body = tmp_path / "listing.json"
    body.write_text(json.dumps(reply))
    listing = route("GET", "/v1/test-script-runs", body_file=str(body),
                    headers=[["Content-Type", "application/json"]])
    result, requests = run(velto, device, [listing], ["script-run", "get"] + args)
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == json.dumps(printed, indent=2, ensure_ascii=False) + "\n"
    check_requests(device, requests, [("GET", "/v1/test-script-runs", query, None)])


# Standard output handed over non-blocking (as event loops and CI runners
# leave it) with a reader that starts late: a listing of megabytes waits
# while the pipe is full, and all of it arrives.
def test_large_listing_into_a_non_blocking_pipe_waits_for_its_reader(velto, device, tmp_path):
    args, query, reply, printed = large_listings(8000)[0]
    body = tmp_path / "listing.json"
    body.write_text(json.dumps(reply))
    device.load({"routes": [route("GET", "/v1/test-script-runs", body_file=str(body),
                                  headers=[["Content-Type", "application/json"]])],
                 "ws": {"actions": [], "hold": 60}})
    result = velto.into_non_blocking_pipe(["script-run", "get"] + args, env={"VELTO_API_TOKEN": TOKEN})
    text = json.dumps(printed, indent=2, ensure_ascii=False) + "\n"
    assert len(text) > 4_000_000
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == text.encode()
    check_requests(device, device.requests(), [("GET", "/v1/test-script-runs", query, None)])


@pytest.mark.parametrize("family", RUNS, ids=ids)
def test_run_listing_device_error(velto, device, family):
    result, _ = run(velto, device, [route("GET", family.path, 404, json=NOT_FOUND)],
                    [family.command, "get", "--all"])
    assert result == (4, "", NOT_FOUND_REPORT)


# A listing is decoded as it arrives. A body that is no JSON from its first byte
# is refused as soon as that byte is read, even while the device goes on
# holding the rest back: the report, and the error logged, are those of the
# whole body, not the command line's time-out nor a failed transfer.
INVALID_LISTING = "<!DOCTYPE html>\n<html><body>Service starting</body></html>\n"
INVALID_LISTING_REPORT = "Error: HTTP: expected value at line 1 column 1\n"


@pytest.mark.parametrize("args, path", [
    (["script", "get", "--all"], "/v1/fixture/test-scripts"),
    (["script-run", "get", "-a", "-l"], "/v1/test-script-runs"),
    (["suite-run", "get", UUID], f"/v1/test-suite-runs/{UUID}"),
], ids=["script listing", "run listing", "one run"])
@pytest.mark.parametrize("rest", [{}, {"stall_after": 15, "hold": 120}], ids=["whole", "then stalls"])
def test_listing_invalid_from_its_first_byte_is_reported_at_once(velto, device, args, path, rest):
    listing = route("GET", path, body=INVALID_LISTING, **rest)
    result, requests = run(velto, device, [listing], args)
    assert result == (2, "", INVALID_LISTING_REPORT)
    assert [(e["method"], e["path"]) for e in requests] == [("GET", path)]
    result, _ = run(velto, device, [listing], args, verbosity=3)
    assert (result.code, result.stdout) == (2, "")
    assert [message for level, message in handler_lines(result.stderr, "velto_client::error") if level == "ERROR"] \
        == ["HTTP Error: expected value at line 1 column 1"]


# A device may also trickle such a body in small pieces a millisecond apart,
# never quiet for long. What came is still read within moments of its arrival,
# so the listing is refused while the device is still sending it, long before
# a quarter MiB (the most that is ever held back for the reader) has come.
# The device answers after half a second, once the connection's set-up is
# over, so that only the trickle wakes the client while the listing arrives.
def test_listing_invalid_from_its_first_byte_is_refused_while_it_trickles(velto, device):
    path = "/v1/fixture/test-scripts"
    body = (INVALID_LISTING * 6000)[:320 * 1024]
    listing = route("GET", path, body=body, trickle=[50, 0.001], stall_after=len(body), hold=120, delay=0.5)
    result, requests = run(velto, device, [listing], ["script", "get", "--all"])
    assert result == (2, "", INVALID_LISTING_REPORT)
    assert [(e["method"], e["path"]) for e in requests] == [("GET", path)]
    records = device.wait_for(lambda r: any(e["kind"] == "http_event" for e in r), timeout=30)
    left = [e for e in records if e["kind"] == "http_event"]
    assert [(e["event"], e["path"]) for e in left] == [("client_left", path)]
    assert left[0]["sent"] < 256 * 1024


# --- run output and results -------------------------------------------------------

OUTPUTS = [
    (["script-run", "stdout", UUID], f"/v1/test-script-runs/{UUID}/stdout"),
    (["binary-program", "stdout", UUID], f"/v1/binary-image-programs/{UUID}/stdout"),
    (["script-run", "results", UUID], f"/v1/test-script-runs/{UUID}/results"),
]


@pytest.mark.parametrize("args, path", OUTPUTS, ids=lambda v: " ".join(v[:2]) if isinstance(v, list) else None)
@pytest.mark.parametrize("body, printed", [
    ("line 1\nline 2 é", "line 1\nline 2 é\n"),
    ("", "\n"),
], ids=["text", "empty"])
def test_output_as_text(velto, device, args, path, body, printed):
    result, requests = run(velto, device, [route("GET", path, body=body)], args)
    assert result == (0, printed, "")
    assert len(requests) == 1
    check_request(device, requests[0], "GET", path, json_content=False)


@pytest.mark.parametrize("args, path", OUTPUTS, ids=lambda v: " ".join(v[:2]) if isinstance(v, list) else None)
def test_output_errors(velto, device, args, path):
    result, _ = run(velto, device, [route("GET", path, 404, json=NOT_FOUND)], args)
    assert result == (4, "", NOT_FOUND_REPORT)
    # Only 401 and 404 carry the device's record here; 403 is a client failure.
    result, _ = run(velto, device, [route("GET", path, 403, json=error_body(403, "Forbidden", "no"))], args)
    assert (result.code, result.stdout) == (1, "")
    assert client_report(result.stderr, "Other HTTP (403 Forbidden) failure"), result.stderr


RESULTS_PATH = f"/v1/test-script-runs/{UUID}/results"
BINARY = b"\x00results\x00\xff\xfe\r\n\x00" * 1000


def results_into(velto, device, target, reply):
    return run(velto, device, [reply], ["script-run", "results", UUID, "--file", str(target)])


@pytest.mark.parametrize("old", [None, b"an older, longer file " * 5000], ids=["new", "replaced"])
def test_results_into_a_file_are_written_exactly(velto, device, tmp_path, old):
    (tmp_path / "out").mkdir()
    target = tmp_path / "out" / "results.bin"
    if old is not None:
        target.write_bytes(old)
    result, requests = results_into(velto, device, target, route("GET", RESULTS_PATH, body=BINARY))
    assert result == (0, "{}\n", "")
    assert target.read_bytes() == BINARY
    assert sorted(p.name for p in target.parent.iterdir()) == ["results.bin"]
    check_request(device, requests[0], "GET", RESULTS_PATH, json_content=False)


def test_results_into_a_file_failures_leave_it_untouched(velto, device, tmp_path):
    (tmp_path / "out").mkdir()
    target = tmp_path / "out" / "results.bin"
    target.write_bytes(b"keep me")

    result, _ = results_into(velto, device, target, route("GET", RESULTS_PATH, 404, json=NOT_FOUND))
    assert result == (4, "", NOT_FOUND_REPORT)
    assert target.read_bytes() == b"keep me"

    result, _ = results_into(velto, device, target, route("GET", RESULTS_PATH, body=BINARY, cut_after=100))
    assert (result.code, result.stdout) == (2, "")
    assert result.stderr.startswith("Error: HTTP: ")
    assert target.read_bytes() == b"keep me"
    assert sorted(p.name for p in target.parent.iterdir()) == ["results.bin"]


def test_results_into_a_missing_directory_are_refused_before_the_request(velto, device, tmp_path):
    result, requests = results_into(velto, device, tmp_path / "missing" / "results.bin",
                                    route("GET", RESULTS_PATH, body="r"))
    assert (result.code, result.stdout) == (1, "")
    assert result.stderr.startswith("Error:\nAn unexpected error occurred:\n\n   message: \"I/O error: ")
    assert requests == []
    assert not (tmp_path / "missing").exists()


def test_results_through_a_link_into_a_fifo_keep_both(velto, device, tmp_path):
    import os
    import stat
    import threading
    fifo = tmp_path / "results.pipe"
    os.mkfifo(fifo)
    (tmp_path / "results.link").symlink_to("results.pipe")
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()), daemon=True)
    reader.start()
    result, requests = results_into(velto, device, tmp_path / "results.link", route("GET", RESULTS_PATH, body=BINARY))
    reader.join(30)
    assert result == (0, "{}\n", "")
    assert received == [BINARY]
    assert len(requests) == 1
    assert (tmp_path / "results.link").is_symlink() and stat.S_ISFIFO(fifo.lstat().st_mode)
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []
