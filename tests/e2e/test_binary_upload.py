"""`binary add` and `binary set` against the fake device: the upload followed to
its completion, and the replacement and metadata change, each step followed to
its change event.

velto runs with a token, so it opens the event stream; the device answers each
request with a request UUID and then plays its events, some of them other
requests', after the request was answered.
"""

import pytest

from harness import after, header_values, printed, route, scenario

TOKEN = "e2e-binary-token"
REQ = "b1000000-0000-4000-8000-000000000001"
REQ2 = "b1000000-0000-4000-8000-000000000002"
OTHER = "0b000000-0000-4000-8000-00000000000b"
IMAGE = "b2000000-0000-4000-8000-00000000000c"
ADDED_A = "b3000000-0000-4000-8000-00000000000a"
ADDED_B = "b3000000-0000-4000-8000-00000000000b"

IMAGES = "/v1/dut/binary-images"
ONE = f"{IMAGES}/{IMAGE}"

CONFLICT = {"statusCode": 409, "reason": "Conflict", "message": "label taken"}
NOT_FOUND = {"statusCode": 404, "reason": "Not Found", "message": "no such image"}
GENERAL = {"statusCode": 500, "reason": "Internal Server Error", "errorId": "5f000000-0000-4000-8000-00000000000f",
           "moduleCode": 1, "locationCode": 2, "locationSubCode": 3, "version": "1.0", "versionSha": "abc",
           "composite": "abc0001", "reportToUrl": "https://report.example/b/d0?c=abc0001", "message": "flash full"}

CONFLICT_REPORT = "Error: 409 Conflict: label taken\n"
NOT_FOUND_REPORT = "Error: 404 Not Found: no such image\n"
GENERAL_REPORT = ("Error: 500 Internal Server Error: flash full\n\nAn error internal to the Velto itself occurred:\n"
                  "   message: \"flash full\"\n   id:      5f000000-0000-4000-8000-00000000000f\n"
                  "Visit here in order to report this failure or to find out more about it:\n"
                  "   https://report.example/b/d0?c=abc0001\n\n")
IO_ERROR_REPORT = "Error:\nAn unexpected error occurred:\n\n   message: \"I/O error: "


def run(velto, args, timeout=30):
    return velto(args, env={"VELTO_API_TOKEN": TOKEN}, timeout=timeout)


def accepted(method, path, request_uuid=REQ, status=200):
    return route(method, path, status, json={"requestUuid": request_uuid})


def images_event(event_type, request_uuid, *uuids):
    return {"eventType": event_type, "requestUuid": request_uuid, "binaryImageUuids": list(uuids or [IMAGE])}


def add_completed(request_uuid=REQ, error=None, label="fw"):
    command = {"DUTAddBinaryImage": {"requestUuid": request_uuid, "filename": "fw.bin", "label": label,
                                     "version": None}}
    return {"eventType": "commandCompleted", "command": command,
            "result": {"error": error} if error else {"success": "ok"}}


def shown(name, event_type, request_uuid, *uuids):
    """The event as velto prints it: its kind, the keys in record order, the UUIDs sorted."""
    return printed({name: {"requestUuid": request_uuid, "eventType": event_type,
                           "binaryImageUuids": sorted(uuids or [IMAGE])}})


def parts(entry):
    assert "multipart_error" not in entry, entry.get("multipart_error")
    return [(p["name"], p["filename"], p["content_type"], p["data"]) for p in entry["parts"]]


def check_multipart(entry):
    """One multipart content type and the length of the whole form announced up front."""
    [content_type] = header_values(entry, "Content-Type")
    assert content_type.startswith("multipart/form-data; boundary=")
    assert header_values(entry, "Content-Length") == [str(entry["body_size"])]
    assert header_values(entry, "Transfer-Encoding") == []


# --- add ------------------------------------------------------------------------

@pytest.mark.parametrize("name, content, args, fields", [
    ("images/v2 final.bin", b"\x7fELF\x00\xff" * 5000, ["-l", "fw", "-v", "2.1"],
     [("label", None, None, b"fw"), ("version", None, None, b"2.1")]),
    ('odd"name.bin', b"\x00\x01", ["--label", "fw"], [("label", None, None, b"fw")]),
    ("empty.bin", b"", ["-l", ""], [("label", None, None, b"")]),
], ids=["with version, path with directories", "without version, quote in the name", "empty file and label"])
def test_add_uploads_the_parts_in_order_and_prints_the_last_own_added_event(device, velto, name, content, args,
                                                                              fields):
    path = velto.home / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)
    device.load(scenario(
        [accepted("POST", IMAGES)],
        after("POST", IMAGES),
        images_event("binaryImagesAdded", OTHER, ADDED_B),           # another request's
        images_event("binaryImagesAdded", REQ, ADDED_A),             # ours, replaced by the next
        images_event("binaryImagesChanged", REQ, ADDED_A),           # ours, but not an added event
        add_completed(OTHER),
        images_event("binaryImagesAdded", REQ, ADDED_B, ADDED_A),    # ours, kept
        add_completed(REQ),
        images_event("binaryImagesAdded", REQ, ADDED_B)))            # after the completion: never seen
    result = run(velto, ["binary", "add", *args, "-f", name])
    assert result == (0, shown("BinaryImagesAdded", "binaryImagesAdded", REQ, ADDED_A, ADDED_B), "")
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"]) == ("POST", IMAGES, "")
    check_multipart(request)
    # The file name is the path as typed; a quote is escaped so it cannot end the header.
    assert parts(request) == [("file", name.replace('"', "%22"), "application/octet-stream", content), *fields]


def test_add_debug_lines(device, velto):
    (velto.home / "fw.bin").write_bytes(b"x")
    device.load(scenario([accepted("POST", IMAGES)], after("POST", IMAGES), add_completed(REQ)))
    result = run(velto, ["-vvv", "binary", "add", "-l", "fw", "-f", "fw.bin"])
    assert (result.code, result.stdout) == (0, "{}\n")
    assert "DEBUG velto::binary_image_handlers] Adding binary image...\n" in result.stderr
    assert (f"DEBUG velto_client::binary_image_handlers] Got response (error response=None), passing along: "
            f"Some(RequestResponse {{ request_uuid: {REQ} }})\n") in result.stderr


def test_add_of_a_missing_file_sends_nothing(device, velto):
    device.load(scenario([accepted("POST", IMAGES)]))
    result = run(velto, ["binary", "add", "-l", "fw", "-f", "missing.bin"])
    assert (result.code, result.stdout) == (1, "")
    assert result.stderr.startswith(IO_ERROR_REPORT)
    assert "No such file or directory" in result.stderr
    assert device.requests() == []


@pytest.mark.parametrize("events, expected", [
    # Success, but the added event never came: the image is stored all the same.
    ([add_completed(REQ)], (0, "{}\n", "")),
    # The completion's error wins over the added event kept before it.
    ([images_event("binaryImagesAdded", REQ, ADDED_A), add_completed(REQ, error=GENERAL)], (5, "", GENERAL_REPORT)),
    ([add_completed(REQ, error=CONFLICT), images_event("binaryImagesAdded", REQ, ADDED_A)],
     (4, "", CONFLICT_REPORT)),
], ids=["success without added event", "general error", "conflict"])
def test_add_completion_outcomes(device, velto, events, expected):
    (velto.home / "fw.bin").write_bytes(b"image")
    device.load(scenario([accepted("POST", IMAGES)], after("POST", IMAGES), *events))
    assert run(velto, ["binary", "add", "-l", "fw", "-f", "fw.bin"]) == expected
    assert len(device.requests()) == 1


def test_add_refused_is_reported_without_a_wait(device, velto):
    (velto.home / "fw.bin").write_bytes(b"image")
    # An added event of ours would be printed if velto waited.
    device.load(scenario([route("POST", IMAGES, 409, json={"error": CONFLICT})],
                         images_event("binaryImagesAdded", REQ, ADDED_A), add_completed(REQ)))
    assert run(velto, ["binary", "add", "-l", "fw", "-f", "fw.bin"]) == (4, "", CONFLICT_REPORT)


@pytest.mark.parametrize("answer, message", [
    (route("POST", IMAGES, 204), "Unexpected empty response"),
    (route("POST", IMAGES, 500, body="oops"), "Other HTTP (500 Internal Server Error) failure"),
], ids=["no content", "server failure"])
def test_add_answers_that_are_no_request_uuid(device, velto, answer, message):
    (velto.home / "fw.bin").write_bytes(b"image")
    device.load(scenario([answer]))
    result = run(velto, ["binary", "add", "-l", "fw", "-f", "fw.bin"])
    assert (result.code, result.stdout) == (1, "")
    assert f"   message: \"{message}\"\n" in result.stderr, result.stderr
    assert len(device.requests()) == 1


# --- set ------------------------------------------------------------------------

def test_set_with_a_file_replaces_then_changes_the_metadata(device, velto):
    content = b"\x00new image\xff" * 1000
    (velto.home / "new.bin").write_bytes(content)
    device.load(scenario(
        [accepted("PUT", ONE, REQ), accepted("PATCH", ONE, REQ2)],
        after("PUT", ONE),
        images_event("binaryImagesChanged", OTHER),
        images_event("binaryImagesAdded", REQ),
        images_event("binaryImagesChanged", REQ),
        after("PATCH", ONE),
        images_event("binaryImagesChanged", REQ2)))
    result = run(velto, ["binary", "set", IMAGE, "-l", "new", "-v", "2", "-f", "new.bin"])
    # Two replies; the command line prints the first, the content step's.
    assert result == (0, shown("BinaryImagesChanged", "binaryImagesChanged", REQ), "")
    # The command line stops reading after that reply, yet it leaves before
    # the metadata step only once that step is done.
    put, patch = device.requests()
    assert (put["method"], put["path"], patch["method"], patch["path"]) == ("PUT", ONE, "PATCH", ONE)
    # Label and version travel only in the metadata step.
    check_multipart(put)
    assert parts(put) == [("file", "new.bin", "application/octet-stream", content)]
    assert header_values(patch, "Content-Type") == ["application/json"]
    assert patch["body"] == b'{"label":"new","version":"2"}'


def test_set_with_a_file_makes_the_metadata_step_whose_change_never_comes(device, velto):
    (velto.home / "new.bin").write_bytes(b"image")
    device.load(scenario([accepted("PUT", ONE, REQ), accepted("PATCH", ONE, REQ2)],
                         after("PUT", ONE), images_event("binaryImagesChanged", REQ)))
    result = run(velto, ["binary", "set", IMAGE, "-l", "new", "-f", "new.bin"])
    assert result == (0, shown("BinaryImagesChanged", "binaryImagesChanged", REQ), "")
    assert [(e["method"], e["path"]) for e in device.requests()] == [("PUT", ONE), ("PATCH", ONE)]


@pytest.mark.parametrize("args, body", [
    ([], b'{"label":null,"version":null}'),
    (["-v", "3"], b'{"label":null,"version":"3"}'),
    (["--label", "a \"b\"", "--version", "4"], b'{"label":"a \\"b\\"","version":"4"}'),
], ids=["nothing", "version", "label and version"])
def test_set_without_a_file_changes_the_metadata_only(device, velto, args, body):
    device.load(scenario([accepted("PATCH", ONE, REQ2)], after("PATCH", ONE),
                         images_event("binaryImagesChanged", OTHER), images_event("binaryImagesChanged", REQ2)))
    result = run(velto, ["binary", "set", IMAGE, *args])
    assert result == (0, shown("BinaryImagesChanged", "binaryImagesChanged", REQ2), "")
    [patch] = device.requests()
    assert (patch["method"], patch["path"], patch["query"], patch["body"]) == ("PATCH", ONE, "", body)


def test_set_with_a_refused_replacement_sends_no_patch(device, velto):
    (velto.home / "new.bin").write_bytes(b"x")
    device.load(scenario([route("PUT", ONE, 404, json={"error": NOT_FOUND}), accepted("PATCH", ONE, REQ2)]))
    result = run(velto, ["binary", "set", IMAGE, "-l", "x", "-f", "new.bin"])
    assert result == (4, "", NOT_FOUND_REPORT)
    assert [e["method"] for e in device.requests()] == ["PUT"]


def test_set_with_a_missing_file_sends_nothing(device, velto):
    device.load(scenario([accepted("PUT", ONE), accepted("PATCH", ONE, REQ2)]))
    result = run(velto, ["binary", "set", IMAGE, "-l", "x", "-f", "missing.bin"])
    assert (result.code, result.stdout) == (1, "")
    assert result.stderr.startswith(IO_ERROR_REPORT)
    assert device.requests() == []


def test_set_stream_closed_before_the_change_is_an_error(device, velto):
    device.load({"routes": [accepted("PATCH", ONE, REQ2)],
                 "ws": {"actions": [after("PATCH", ONE), {"json": images_event("binaryImagesChanged", OTHER)},
                                    {"close": {"code": 1000, "reason": ""}}]}})
    result = run(velto, ["binary", "set", IMAGE, "-l", "x"])
    assert (result.code, result.stdout) == (1, "")
    assert "   message: \"The event stream closed before the change was announced\"\n" in result.stderr
