"""Local files against the fake device: what downloads and bundles write
(through links, into special files, into standard output and the other
descriptors velto holds, keeping modes, long names), what an interruption
leaves behind, which upload sources are refused, replies whose length cannot
be trusted, and transfers that outlast the reply deadline.
"""

import contextlib
import os
import resource
import signal
import socket
import stat
import subprocess
import tarfile
import threading
import time

import pytest

from harness import after, generated_bytes, route, scenario

TOKEN = "e2e-files-token"
REQ = "f1000000-0000-4000-8000-000000000001"
IMAGE = "f2000000-0000-4000-8000-00000000000c"
ONE = f"/v1/dut/binary-images/{IMAGE}"
RUN = "f4000000-0000-4000-8000-000000000010"
RESULTS = f"/v1/test-script-runs/{RUN}/results"
AD_HOC = "/v1/dut/program"
CONTENT = generated_bytes(3 * 1024 * 1024 + 5)
CLIENT_ERROR_START = "Error:\nAn unexpected error occurred:\n\n   message: "


def run(velto, args, timeout=60):
    return velto(args, env={"VELTO_API_TOKEN": TOKEN}, timeout=timeout)


def download(velto, device, target, **options):
    device.load(scenario([route("GET", ONE, generated_size=len(CONTENT), **options)]))
    return run(velto, ["binary", "get", "-u", IMAGE, "-f", str(target)])


def leftovers(*directories):
    """Temporary files left in the directories."""
    return sorted(p.name for d in directories for p in d.iterdir() if p.name.startswith("."))


def drain(path, into):
    """Reads the FIFO at `path` to its end in a thread; the bytes go to `into`."""
    def read():
        with open(path, "rb") as fifo:
            into.append(fifo.read())
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    return reader


def write_bundle(velto, output):
    (velto.home / "boot.py").write_bytes(b"print('boot')\n")
    return run(velto, ["suite", "build", "-l", "s", "-o", str(output), "--scripts", "boot.py"])


def bundle_names(path):
    with tarfile.open(path) as archive:
        return archive.getnames()


# --- outputs --------------------------------------------------------------------------

@pytest.mark.parametrize("link_text", ["real/fw.bin", "ABSOLUTE", "hop.bin"],
                         ids=["relative link into another directory", "absolute link", "link to a link"])
def test_download_through_a_link_writes_its_target_and_keeps_the_link(device, velto, link_text):
    real_dir = velto.home / "real"
    real_dir.mkdir()
    real = real_dir / "fw.bin"
    real.write_bytes(b"old")
    real.chmod(0o600)
    (velto.home / "hop.bin").symlink_to("real/fw.bin")
    link = velto.home / "fw.bin"
    link.symlink_to(str(real) if link_text == "ABSOLUTE" else link_text)

    assert download(velto, device, "fw.bin") == (0, "{}\n", "")
    assert link.is_symlink() and os.readlink(link) == (str(real) if link_text == "ABSOLUTE" else link_text)
    assert real.read_bytes() == CONTENT
    assert stat.S_IMODE(real.stat().st_mode) == 0o600
    assert leftovers(velto.home, real_dir) == []


def test_download_through_a_dangling_link_creates_its_target(device, velto):
    (velto.home / "real").mkdir()
    link = velto.home / "fw.bin"
    link.symlink_to("real/new.bin")
    assert download(velto, device, "fw.bin") == (0, "{}\n", "")
    assert link.is_symlink()
    assert (velto.home / "real/new.bin").read_bytes() == CONTENT


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755], ids=oct)
def test_download_replacing_a_file_keeps_its_mode(device, velto, mode):
    target = velto.home / "fw.bin"
    target.write_bytes(b"old")
    target.chmod(mode)
    assert download(velto, device, "fw.bin") == (0, "{}\n", "")
    assert target.read_bytes() == CONTENT
    assert stat.S_IMODE(target.stat().st_mode) == mode


def test_download_into_a_fifo_writes_through_it(device, velto):
    fifo = velto.home / "fw.pipe"
    os.mkfifo(fifo)
    received = []
    reader = drain(fifo, received)
    assert download(velto, device, "fw.pipe") == (0, "{}\n", "")
    reader.join(30)
    assert received == [CONTENT]
    assert stat.S_ISFIFO(fifo.lstat().st_mode)
    assert leftovers(velto.home) == []


@pytest.mark.skipif(os.geteuid() == 0, reason="as root, a faulty client would replace /dev/null")
def test_download_into_dev_null_leaves_it_a_device(device, velto):
    assert download(velto, device, "/dev/null") == (0, "{}\n", "")
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)


# Standard output on a regular file, as a shell's `>>` and `>` leave it: the
# file (in the home), the mode it is opened in, what it holds before.
STDOUT_FILES = {
    "appended file": ("app.log", "ab", b"a line already there\n"),
    "emptied file": ("out.txt", "wb", b"what an earlier run left there\n"),
}

AS_ROOT_INTO_SLASH = pytest.mark.skipif(
    os.geteuid() == 0, reason="as root, a faulty client would write into / (a memory file's /proc link text)")


def whole(fd):
    """All that the file open on `fd` holds."""
    os.lseek(fd, 0, os.SEEK_SET)
    pieces = []
    while piece := os.read(fd, 1 << 20):
        pieces.append(piece)
    return b"".join(pieces)


def run_into(velto, args, stdout_kind):
    """Runs velto with standard output a pipe, a socket, a regular file (see
    STDOUT_FILES) or a memory file; gives (code, stdout, stderr) as bytes,
    stdout being all that the file holds after for a file."""
    command = velto.command(args)
    env = velto.environment({"VELTO_API_TOKEN": TOKEN})
    if stdout_kind == "pipe":
        done = subprocess.run(command, env=env, cwd=velto.home, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        return done.returncode, done.stdout, done.stderr
    if stdout_kind in STDOUT_FILES:
        name, mode, before = STDOUT_FILES[stdout_kind]
        (velto.home / name).write_bytes(before)
        with open(velto.home / name, mode) as out:
            done = subprocess.run(command, env=env, cwd=velto.home, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, (velto.home / name).read_bytes(), done.stderr
    if stdout_kind == "memory file":
        memory = os.memfd_create("velto-stdout")
        try:
            done = subprocess.run(command, env=env, cwd=velto.home, stdin=subprocess.DEVNULL,
                                  stdout=memory, stderr=subprocess.PIPE, timeout=60)
            return done.returncode, whole(memory), done.stderr
        finally:
            os.close(memory)
    ours, theirs = socket.socketpair()
    with ours:
        with theirs:
            process = subprocess.Popen(command, env=env, cwd=velto.home, stdin=subprocess.DEVNULL,
                                       stdout=theirs.fileno(), stderr=subprocess.PIPE)
        received = []
        reader = threading.Thread(target=lambda: received.append(ours.makefile("rb").read()), daemon=True)
        reader.start()
        try:
            _, stderr = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        reader.join(30)
    return process.returncode, received[0], stderr


# /dev/stdout links to /proc/self/fd/1, whose own link text names a pipe or a
# socket by no path ("pipe:[...]"), a removed or memory file by none the user
# named, and a regular file by the path of the file the shell opened: the
# results go through standard output itself, whatever it is open on, so the
# shell's `>>` keeps what the file held and the reply printed after follows
# the results in the same file.
@pytest.mark.parametrize("stdout_kind, target, head", [
    ("pipe", "/dev/stdout", b""),
    ("pipe", "out.link", b""),
    ("socket", "/dev/stdout", b""),
    ("appended file", "/dev/stdout", b"a line already there\n"),
    ("appended file", "out.link", b"a line already there\n"),
    ("emptied file", "/dev/stdout", b""),
    pytest.param("memory file", "/dev/stdout", b"", marks=AS_ROOT_INTO_SLASH),
], ids=["/dev/stdout a pipe", "a link to /dev/stdout a pipe", "/dev/stdout a socket",
        "/dev/stdout a file appended to", "a link to /dev/stdout a file appended to",
        "/dev/stdout a file emptied", "/dev/stdout a memory file"])
def test_results_into_standard_output_through_its_links(device, velto, stdout_kind, target, head):
    (velto.home / "out.link").symlink_to("/dev/stdout")
    device.load(scenario([route("GET", RESULTS, generated_size=len(CONTENT))]))
    code, stdout, stderr = run_into(velto, ["script-run", "results", RUN, "-f", target], stdout_kind)
    # The results, then the empty reply printed as ever.
    assert (code, stderr) == (0, b""), stderr.decode(errors="replace")
    assert stdout == head + CONTENT + b"{}\n"
    assert [(r["method"], r["path"]) for r in device.requests()] == [("GET", RESULTS)]
    assert (velto.home / "out.link").is_symlink()
    # Nothing made beside standard output's file, and no temporary file.
    names = ["out.link"] + ([STDOUT_FILES[stdout_kind][0]] if stdout_kind in STDOUT_FILES else [])
    assert sorted(p.name for p in velto.home.iterdir()) == sorted(names)


# A descriptor handed over by the shell (`3>out.txt`) whose file was removed
# since: its /proc link reads "/.../out.txt (deleted)", a name no file has.
# The download goes into the open file, and no file is made beside it.
@pytest.mark.parametrize("target", ["/dev/fd/{}", "/proc/self/fd/{}", "/proc/thread-self/fd/{}"])
@pytest.mark.parametrize("command, path", [
    (["script-run", "results", RUN, "-f"], RESULTS),
    (["binary", "get", "-u", IMAGE, "-f"], ONE),
], ids=["script-run results", "binary get"])
def test_a_download_into_a_descriptor_on_a_removed_file_reaches_that_file(device, velto, command, path, target):
    removed = velto.home / "out.txt"
    held = os.open(removed, os.O_RDWR | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC)
    try:
        removed.unlink()
        device.load(scenario([route("GET", path, generated_size=len(CONTENT))]))
        done = subprocess.run(velto.command(command + [target.format(held)]),
                              env=velto.environment({"VELTO_API_TOKEN": TOKEN}), cwd=velto.home,
                              stdin=subprocess.DEVNULL, capture_output=True, pass_fds=(held,), timeout=60)
        received = whole(held)
    finally:
        os.close(held)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"{}\n", b""), done.stderr.decode(errors="replace")
    assert received == CONTENT
    assert list(velto.home.iterdir()) == []
    assert [(r["method"], r["path"]) for r in device.requests()] == [("GET", path)]


def test_download_to_a_name_of_255_bytes(device, velto):
    name = "n" * 251 + ".bin"
    assert download(velto, device, name) == (0, "{}\n", "")
    assert (velto.home / name).read_bytes() == CONTENT
    assert leftovers(velto.home) == []


# Standard input is open only for reading: writing it fails as writing its
# descriptor would.
@pytest.mark.parametrize("target, failure", [
    ("missing/fw.bin", "No such file or directory"),
    ("dir", "Is a directory"),
    ("loop.bin", "Too many levels of symbolic links"),
    ("/dev/stdin", "Bad file descriptor"),
], ids=["missing directory", "a directory", "a link loop", "a descriptor open for reading"])
def test_download_to_an_unwritable_target_is_refused_before_the_request(device, velto, target, failure):
    (velto.home / "dir").mkdir()
    (velto.home / "loop.bin").symlink_to("loop.bin")
    result = download(velto, device, target)
    assert (result.code, result.stdout) == (1, "")
    assert result.stderr.startswith(f'{CLIENT_ERROR_START}"I/O error: {failure}"\n'), result.stderr
    assert device.requests() == []
    assert not (velto.home / "missing").exists()


# A number velto was not handed when it started is refused as a closed
# descriptor is, every run, though by the time the target is looked at
# velto's own threads may have opened one of theirs under it (a connection,
# an eventfd, an epoll or a timer descriptor).
@pytest.mark.parametrize("target", ["/dev/fd/3", "/dev/fd/4", "/dev/fd/5", "/proc/self/fd/6", "/dev/fd/7"])
def test_a_descriptor_not_handed_over_is_refused_before_the_request(device, velto, target):
    for _ in range(3):
        result = download(velto, device, target)
        assert (result.code, result.stdout) == (1, "")
        assert result.stderr.startswith(f'{CLIENT_ERROR_START}"I/O error: Bad file descriptor"\n'), result.stderr
        assert device.requests() == []
    assert list(velto.home.iterdir()) == []


# Standard output handed over non-blocking, as event loops and CI runners
# leave it, with a reader that starts late: the download waits while the pipe
# is full, and all of it arrives, then the reply.
def test_a_download_into_a_non_blocking_standard_output_waits_for_its_reader(device, velto):
    device.load(scenario([route("GET", ONE, generated_size=len(CONTENT))]))
    result = velto.into_non_blocking_pipe(["binary", "get", "-u", IMAGE, "-f", "/dev/stdout"],
                                          env={"VELTO_API_TOKEN": TOKEN})
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == CONTENT + b"{}\n"
    assert [(r["method"], r["path"]) for r in device.requests()] == [("GET", ONE)]
    assert list(velto.home.iterdir()) == []


# A descriptor is named only as the kernel names it: "-0" and "00" are no
# names of descriptor 0, however a number reader might take them, so
# standard input open on a file is never written through them.
@pytest.mark.parametrize("target", ["/dev/fd/-0", "/dev/fd/00", "/proc/self/fd/-00"])
def test_a_descriptor_misspelled_is_not_written(device, velto, target):
    kept = velto.home / "in.txt"
    kept.write_bytes(b"what standard input holds\n")
    device.load(scenario([route("GET", ONE, generated_size=len(CONTENT))]))
    with open(kept, "r+b") as stdin:
        done = subprocess.run(velto.command(["binary", "get", "-u", IMAGE, "-f", target]),
                              env=velto.environment({"VELTO_API_TOKEN": TOKEN}), cwd=velto.home,
                              stdin=stdin, capture_output=True, timeout=60)
    assert (done.returncode, done.stdout) == (1, b""), done.stderr
    # A file by that name cannot be made in the kernel's folder of descriptors.
    assert done.stderr.decode().startswith(CLIENT_ERROR_START + '"I/O error: '), done.stderr
    assert kept.read_bytes() == b"what standard input holds\n"
    assert sorted(p.name for p in velto.home.iterdir()) == ["in.txt"]


def test_bundle_through_a_link_into_a_fifo_and_over_a_kept_mode(device, velto):
    device.load({"ws": {"actions": [], "hold": 60}})
    # Over an existing bundle: its mode stays.
    kept = velto.home / "kept.tar"
    kept.write_bytes(b"old")
    kept.chmod(0o600)
    assert write_bundle(velto, "kept.tar") == (0, "{}\n", "")
    assert stat.S_IMODE(kept.stat().st_mode) == 0o600
    assert bundle_names(kept) == ["spec.yaml", "boot.py"]
    # Through a link: the link stays, its target is the bundle.
    (velto.home / "out").mkdir()
    (velto.home / "link.tar").symlink_to("out/real.tar")
    assert write_bundle(velto, "link.tar") == (0, "{}\n", "")
    assert (velto.home / "link.tar").is_symlink()
    assert bundle_names(velto.home / "out/real.tar") == ["spec.yaml", "boot.py"]
    # Into a FIFO: written through it.
    os.mkfifo(velto.home / "bundle.pipe")
    received = []
    reader = drain(velto.home / "bundle.pipe", received)
    assert write_bundle(velto, "bundle.pipe") == (0, "{}\n", "")
    reader.join(30)
    assert stat.S_ISFIFO((velto.home / "bundle.pipe").lstat().st_mode)
    (velto.home / "from-pipe.tar").write_bytes(received[0])
    assert bundle_names(velto.home / "from-pipe.tar") == ["spec.yaml", "boot.py"]
    # A long name.
    long_name = "b" * 251 + ".tar"
    assert write_bundle(velto, long_name) == (0, "{}\n", "")
    assert bundle_names(velto.home / long_name) == ["spec.yaml", "boot.py"]
    assert leftovers(velto.home, velto.home / "out") == []
    assert device.requests() == []


# --- interruptions --------------------------------------------------------------------

def started_with(number, disposition):
    """For the child: `number` has `disposition` as the program starts, and a quit dumps no core."""
    def prepare():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        signal.signal(number, disposition)
    return prepare


@contextlib.contextmanager
def stalled_download(velto, device, preexec_fn):
    """A download into fw.bin that stalls with its temporary file in place; yields the process."""
    device.load(scenario([route("GET", ONE, generated_size=len(CONTENT), stall_after=100_000, hold=60)]))
    process = subprocess.Popen(velto.command(["binary", "get", "-u", IMAGE, "-f", "fw.bin"]),
                               env=velto.environment({"VELTO_API_TOKEN": TOKEN}), cwd=velto.home,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=preexec_fn)
    try:
        bound = time.monotonic() + 30
        while not leftovers(velto.home):
            assert process.poll() is None, process.communicate()
            assert time.monotonic() < bound, "the download never began"
            time.sleep(0.02)
        yield process
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def signal_mask(pid, field):
    """The signals of a /proc/PID/status mask (SigIgn, SigCgt)."""
    with open(f"/proc/{pid}/status") as status:
        line = next(line for line in status if line.startswith(field + ":"))
    mask = int(line.split()[1], 16)
    return {number for number in range(1, 65) if mask & (1 << (number - 1))}


# Interrupted at the keyboard, terminated, its terminal closed or session
# dropped, quit.
@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT],
                         ids=["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"])
def test_a_signal_during_a_download_removes_the_temporary_file(device, velto, signal_number):
    target = velto.home / "fw.bin"
    target.write_bytes(b"keep me")
    with stalled_download(velto, device, started_with(signal_number, signal.SIG_DFL)) as process:
        process.send_signal(signal_number)
        stdout, stderr = process.communicate(timeout=30)
    # Ended by the signal itself: a shell shows 128 and its number.
    assert (process.returncode, stdout) == (-signal_number, b""), stderr.decode(errors="replace")
    assert leftovers(velto.home) == []
    assert target.read_bytes() == b"keep me"


def test_a_hangup_ignored_from_the_start_stays_ignored_during_a_download(device, velto):
    # As under nohup: the hangup neither removes the temporary file nor ends
    # the program; a termination after it still does both.
    target = velto.home / "fw.bin"
    target.write_bytes(b"keep me")
    with stalled_download(velto, device, started_with(signal.SIGHUP, signal.SIG_IGN)) as process:
        assert signal.SIGHUP in signal_mask(process.pid, "SigIgn")
        assert signal.SIGTERM in signal_mask(process.pid, "SigCgt")
        process.send_signal(signal.SIGHUP)
        process.send_signal(signal.SIGTERM)
        stdout, stderr = process.communicate(timeout=30)
    assert (process.returncode, stdout) == (-signal.SIGTERM, b""), stderr.decode(errors="replace")
    assert leftovers(velto.home) == []
    assert target.read_bytes() == b"keep me"


# --- upload sources ---------------------------------------------------------------------

@pytest.mark.parametrize("args", [
    ["binary", "add", "-l", "fw", "-f", "SOURCE"],
    ["binary", "program", "-f", "SOURCE"],
    ["script", "add", "-l", "s", "-f", "SOURCE"],
    ["script", "check", "-f", "SOURCE"],
    ["suite", "add", "-b", "SOURCE"],
], ids=["binary add", "binary program", "script add", "script check", "suite add"])
@pytest.mark.parametrize("source", ["fifo", "/dev/zero", "/dev/null"])
def test_an_upload_source_that_is_no_regular_file_is_refused_before_the_request(device, velto, args, source):
    device.load(scenario([]))
    os.mkfifo(velto.home / "fifo")
    result = run(velto, [source if a == "SOURCE" else a for a in args], timeout=30)
    assert (result.code, result.stdout) == (1, "")
    assert (CLIENT_ERROR_START + f'"Not a regular file: \\"{source}\\""\n') in result.stderr, result.stderr
    assert device.requests() == []


# --- replies whose length cannot be trusted ---------------------------------------------

@pytest.mark.parametrize("length", ["99999999999999999999999", "abc", "-1", "0x10", "5, 6"])
@pytest.mark.parametrize("command, path", [
    (["system", "info"], "/v1/system/info"),
    (["binary", "get", "-u", IMAGE, "-f", "fw.bin"], ONE),
], ids=["JSON reply", "download"])
def test_a_content_length_that_cannot_be_read_is_an_http_error(device, velto, command, path, length):
    info = {"version": "1", "buildVersion": "2", "lastCommitTime": "3", "serialNumber": "4"}
    device.load(scenario([route("GET", path, json=info, content_length=length)]))
    result = run(velto, command)
    assert (result.code, result.stdout) == (2, "")
    assert result.stderr.startswith("Error: HTTP: "), result.stderr
    assert not (velto.home / "fw.bin").exists()
    assert leftovers(velto.home) == []


@pytest.mark.parametrize("command, path", [
    (["system", "info"], "/v1/system/info"),
    (["binary", "get", "-u", IMAGE, "-f", "fw.bin"], ONE),
], ids=["JSON reply", "download"])
def test_a_body_shorter_than_its_content_length_is_an_http_error(device, velto, command, path):
    info = {"version": "1", "buildVersion": "2", "lastCommitTime": "3", "serialNumber": "4"}
    device.load(scenario([route("GET", path, json=info, content_length="500")]))
    result = run(velto, command)
    assert (result.code, result.stdout) == (2, "")
    assert result.stderr.startswith("Error: HTTP: "), result.stderr
    assert not (velto.home / "fw.bin").exists()


# --- long transfers -------------------------------------------------------------------

def program_started(request_uuid):
    return {"eventType": "binaryImageProgramStarted", "requestUuid": request_uuid, "binaryImageUuid": None,
            "binaryImageProgramUuid": "f3000000-0000-4000-8000-00000000000e"}


def test_an_upload_longer_than_the_reply_wait_is_not_cut_while_it_moves(device, velto):
    # "--timeout 0" waits 10 s for the reply; the device takes about 16 s to
    # read the image.
    size = 16 * 1024 * 1024
    (velto.home / "fw.bin").write_bytes(generated_bytes(size))
    device.load(scenario([route("POST", AD_HOC, json={"requestUuid": REQ}, read_rate=1024 * 1024,
                                record_body=False)],
                         after("POST", AD_HOC), program_started(REQ)))
    result = run(velto, ["binary", "program", "-f", "fw.bin", "--timeout", "0"], timeout=120)
    assert (result.code, result.stderr) == (0, ""), result
    [request] = device.requests()
    assert request["body_size"] > size


def test_an_upload_that_stalls_still_ends_at_the_reply_wait(device, velto):
    (velto.home / "fw.bin").write_bytes(generated_bytes(64 * 1024 * 1024))
    device.load(scenario([route("POST", AD_HOC, json={"requestUuid": REQ}, read_delay=60, record_body=False)]))
    result = run(velto, ["binary", "program", "-f", "fw.bin", "--timeout", "0"], timeout=120)
    assert result == (3, "", "Error: Operation timed out\n")
