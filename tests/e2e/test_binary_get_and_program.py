"""The `binary get` and `binary program` commands against the fake device:
listings, metadata and downloads; stored and ad hoc programming followed to
its start or its end on the event stream.
"""

import pytest

from harness import after, generated_bytes, printed, route, scenario
from test_scripts import BAD_ARGUMENT, NOT_FOUND, REPORTS, accepted, completed, parts, run

REQ = "6a000000-0000-4000-8000-000000000001"
OTHER = "6b000000-0000-4000-8000-00000000000b"
IMAGE = "6c000000-0000-4000-8000-00000000000c"
IMAGE_B = "6d000000-0000-4000-8000-00000000000d"
PROGRAM_RUN = "6e000000-0000-4000-8000-00000000000e"

IMAGES = "/v1/dut/binary-images"
ONE = f"{IMAGES}/{IMAGE}"
STORED = f"{ONE}/program"
AD_HOC = "/v1/dut/program"

METADATA = {"label": "blink", "version": "1.0", "tags": ["a", "b"], "readOnly": None, "extendedReadOnly": None}


# --- listing and metadata -------------------------------------------------------

@pytest.mark.parametrize("args, path, query, answer", [
    (["--all"], IMAGES, "metadata=none", {"binaryImageUuids": [IMAGE_B, IMAGE]}),
    (["-a", "-l"], IMAGES, "metadata=extended", {"metadata": {IMAGE_B: METADATA, IMAGE: METADATA}}),
    (["--tag", "fw 1&2"], IMAGES, "metadata=none&filter-by-tag=fw+1%262", {"binaryImageUuids": [IMAGE]}),
    (["-t", "x", "--long"], IMAGES, "metadata=extended&filter-by-tag=x", {"metadata": {IMAGE: METADATA}}),
    (["--uuid", IMAGE, "--long", "--file", "untouched.bin"], ONE, "metadata=extended", {"metadata": METADATA}),
    ([IMAGE, "-l"], ONE, "metadata=extended", {"metadata": METADATA}),
], ids=["all uuids", "all with metadata", "tagged uuids", "tagged with metadata", "one by --uuid", "one positional"])
def test_get_lists_and_fetches(device, velto, args, path, query, answer):
    device.load(scenario([route("GET", path, json=answer)]))
    result = run(velto, ["binary", "get", *args])
    expected = dict(answer)
    if "binaryImageUuids" in answer:
        expected["binaryImageUuids"] = sorted(answer["binaryImageUuids"])
    elif path == IMAGES:
        expected["metadata"] = dict(sorted(answer["metadata"].items()))
    assert result == (0, printed(expected), "")
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"], request["body"]) == ("GET", path, query, b"")
    # Metadata, not a download: the file named alongside is left alone.
    assert not (velto.home / "untouched.bin").exists()


def test_get_refused_by_the_device(device, velto):
    device.load(scenario([route("GET", IMAGES, 400, json={"error": BAD_ARGUMENT})]))
    assert run(velto, ["binary", "get", "--all"]) == (4, "", REPORTS["bad argument"][1])


# --- download -------------------------------------------------------------------

def test_get_downloads_into_a_file_replacing_an_older_one(device, velto):
    size = 3 * 1024 * 1024 + 17  # many pieces of the body
    target = velto.home / "fw.bin"
    target.write_bytes(b"old" * 5_000_000)
    device.load(scenario([route("GET", ONE, generated_size=size)]))
    result = run(velto, ["binary", "get", "--uuid", IMAGE, "--file", "fw.bin"])
    assert result == (0, "{}\n", "")
    assert target.read_bytes() == generated_bytes(size)
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"]) == ("GET", ONE, "")
    assert sorted(p.name for p in velto.home.iterdir() if p.name.startswith("fw.bin")) == ["fw.bin"]


def test_get_download_refused_leaves_the_file_untouched(device, velto):
    target = velto.home / "fw.bin"
    target.write_bytes(b"keep me\n")
    device.load(scenario([route("GET", ONE, 404, json={"error": NOT_FOUND})]))
    assert run(velto, ["binary", "get", "-u", IMAGE, "-f", "fw.bin"]) == (4, "", "Error: 404 Not Found: no such script\n")
    assert target.read_bytes() == b"keep me\n"
    assert sorted(p.name for p in velto.home.iterdir() if p.name.startswith("fw.bin")) == ["fw.bin"]


def test_get_download_cut_short_leaves_the_file_untouched(device, velto):
    target = velto.home / "fw.bin"
    target.write_bytes(b"keep me\n")
    device.load(scenario([route("GET", ONE, generated_size=1 << 20, cut_after=1000)]))
    result = run(velto, ["binary", "get", "-u", IMAGE, "-f", "fw.bin"])
    assert (result.code, result.stdout) == (2, "")
    assert result.stderr.startswith("Error: HTTP: "), result.stderr
    assert target.read_bytes() == b"keep me\n"
    assert sorted(p.name for p in velto.home.iterdir() if p.name.startswith("fw.bin")) == ["fw.bin"]


@pytest.mark.parametrize("args", [[IMAGE], ["--uuid", IMAGE]], ids=["positional", "--uuid"])
def test_get_by_uuid_needs_a_file_or_long(device, velto, args):
    device.load(scenario([]))
    result = run(velto, ["-vvv", "binary", "get", *args])
    assert (result.code, result.stdout) == (3, "")
    # The debug line first, then the refusal; no request.
    debug = result.stderr.index("DEBUG velto::binary_image_handlers] Getting binary image(s)...\n")
    refusal = result.stderr.index(
        "\nERROR: File name must be specified when getting by UUID and not viewing long output\n")
    assert debug < refusal
    assert device.requests() == []


# --- programming ------------------------------------------------------------------

def started(request_uuid, image=IMAGE):
    return {"eventType": "binaryImageProgramStarted", "requestUuid": request_uuid, "binaryImageUuid": image,
            "binaryImageProgramUuid": PROGRAM_RUN}


def program_completed(request_uuid, result="success", stdout="flashed\n", image=IMAGE):
    return {"eventType": "binaryImageProgramCompleted", "requestUuid": request_uuid, "binaryImageUuid": image,
            "binaryImageProgramUuid": PROGRAM_RUN, "binaryImageProgramResult": result, "stdout": stdout,
            "totalOutputSize": len(stdout)}


def started_event(request_uuid, image=IMAGE):
    return {"BinaryImageProgramStarted": {"requestUuid": request_uuid, "eventType": "binaryImageProgramStarted",
                                          "binaryImageUuid": image, "binaryImageProgramUuid": PROGRAM_RUN}}


def completed_event(request_uuid, result="success", stdout="flashed\n", image=IMAGE):
    return {"BinaryImageProgramCompleted": {"requestUuid": request_uuid, "eventType": "binaryImageProgramCompleted",
                                            "binaryImageUuid": image, "binaryImageProgramUuid": PROGRAM_RUN,
                                            "binaryImageProgramResult": result, "stdout": stdout,
                                            "totalOutputSize": len(stdout)}}


STORED_DONE = ("DUTProgramBinaryImage", {"uuid": IMAGE})
AD_HOC_DONE = ("DUTProgramAdHocBinaryImage", {"filename": "fw.bin"})
FIRMWARE = bytes(range(256)) * 64


@pytest.mark.parametrize("args, path, done, events, shown, wait, line", [
    # Time-out 0: this request's start, whatever came before it.
    ([IMAGE, "-t", "0"], STORED, STORED_DONE,
     [started(OTHER), program_completed(REQ), {"eventType": "somethingElse", "requestUuid": REQ}, started(REQ)],
     started_event(REQ), 10000, "Waiting for programming started event"),
    (["-f", "images/fw.bin", "--timeout", "0"], AD_HOC, AD_HOC_DONE,
     [started(OTHER, None), started(REQ, None), program_completed(REQ, image=None)],
     started_event(REQ, None), 10000, "Waiting for ad hoc programming start event"),
    # A time-out above 0, or none: the completion, with the last own completed event.
    (["-u", IMAGE, "-t", "5"], STORED, STORED_DONE,
     [started(REQ), program_completed(OTHER, "failUnknown"), program_completed(REQ, "failUnknown", "first"),
      program_completed(REQ, "success", "last"), completed("DUTProgramBinaryImage", OTHER, uuid=IMAGE)],
     completed_event(REQ, "success", "last"), 6000, "Waiting for programming completed event"),
    ([IMAGE], STORED, STORED_DONE, [program_completed(REQ, "failInvalidChecksum")],
     completed_event(REQ, "failInvalidChecksum"), 60000, "Waiting for programming completed event"),
    (["-f", "images/fw.bin", "-t", "3"], AD_HOC, AD_HOC_DONE,
     [started(REQ, None), program_completed(OTHER, image=None), program_completed(REQ, image=None)],
     completed_event(REQ, image=None), 4000, "Waiting for programming complete event"),
], ids=["stored t=0", "ad hoc t=0", "stored t=5", "stored no time-out", "ad hoc t=3"])
def test_program_waits_for_its_own_event(device, velto, args, path, done, events, shown, wait, line):
    (velto.home / "images").mkdir()
    (velto.home / "images" / "fw.bin").write_bytes(FIRMWARE)
    command, payload = done
    device.load(scenario([accepted("POST", path, REQ)], after("POST", path), *events,
                         completed(command, REQ, **payload)))
    result = run(velto, ["-vv", "binary", "program", *args])
    assert result.code == 0, result.stderr
    assert result.stdout == printed(shown)
    assert f"Request sent, waiting up to {wait} msec for response" in result.stderr
    assert f"INFO  velto_client::binary_image_handlers] {line}\n" in result.stderr
    [request] = device.requests()
    assert (request["method"], request["path"], request["query"]) == ("POST", path, "")
    if path == AD_HOC:
        # One part: the file, named as typed.
        assert parts(request) == [("file", "images/fw.bin", "application/octet-stream", FIRMWARE)]
    else:
        assert request["body"] == b""


def test_program_reports_the_completion_error_once(device, velto):
    for report in ("general", "bad argument"):
        record, text, code = REPORTS[report]
        device.load(scenario([accepted("POST", STORED, REQ)], after("POST", STORED),
                             program_completed(REQ, "errorUnknown"),   # kept, but the error wins
                             completed("DUTProgramBinaryImage", REQ, error=record, uuid=IMAGE)))
        assert run(velto, ["binary", "program", IMAGE, "-t", "30"]) == (code, "", text), report


def test_program_start_wait_reports_a_failure_before_the_start(device, velto):
    (velto.home / "fw.bin").write_bytes(FIRMWARE)
    record, text, code = REPORTS["general"]
    device.load(scenario([accepted("POST", AD_HOC, REQ)], after("POST", AD_HOC),
                         completed("DUTProgramAdHocBinaryImage", OTHER, filename="x"),
                         completed("DUTProgramAdHocBinaryImage", REQ, error=record, filename="fw.bin")))
    assert run(velto, ["binary", "program", "-f", "fw.bin", "-t", "0"]) == (code, "", text)


@pytest.mark.parametrize("args, path, done", [
    ([IMAGE, "-t", "5"], STORED, STORED_DONE),
    (["-f", "fw.bin"], AD_HOC, AD_HOC_DONE),
], ids=["stored", "ad hoc"])
def test_program_success_without_its_effect_event_prints_empty_object(device, velto, args, path, done):
    (velto.home / "fw.bin").write_bytes(FIRMWARE)
    command, payload = done
    device.load(scenario([accepted("POST", path, REQ)], after("POST", path), started(REQ),
                         completed(command, REQ, **payload)))
    result = run(velto, ["-vv", "binary", "program", *args])
    assert (result.code, result.stdout) == (0, "{}\n")
    # Only a stored programming logs the event it kept.
    assert ("binary_image_handlers] Effect event is None\n" in result.stderr) == (path == STORED)


def test_program_of_an_unknown_image_is_refused_without_a_wait(device, velto):
    device.load(scenario([route("POST", STORED, 404, json={"error": NOT_FOUND})]))
    assert run(velto, ["binary", "program", "--uuid", IMAGE]) == (4, "", "Error: 404 Not Found: no such script\n")


def test_program_of_an_unreadable_file_sends_nothing(device, velto):
    device.load(scenario([accepted("POST", AD_HOC, REQ)]))
    result = run(velto, ["binary", "program", "-f", "missing.bin", "-t", "0"])
    assert (result.code, result.stdout) == (1, "")
    assert result.stderr.startswith("Error:\nAn unexpected error occurred:\n\n   message: \"I/O error: "), result.stderr
    assert device.requests() == []
