"""velto's configuration end to end: environment precedence, the first-run and
login set-up driven through standard input, the file's format and permissions,
and the config command's print, --reset and --login."""

import email.utils
import json
import os
import pty
import select
import signal
import stat
import subprocess
import termios
import time

import pytest

from harness import route

BULLET = "\u25e6"
USER = "op-user-4711"
PASSWORD = "pa55-w0rd-0815"
NEW_TOKEN = "n3w-t0k3n-value"
INFO = {"version": "4.5.6", "buildVersion": "b", "lastCommitTime": "t", "serialNumber": "s"}


def cookie(expires_in=3600):
    when = email.utils.formatdate(time.time() + expires_in, usegmt=True)
    return f"velto_session=c00k1e; Expires={when}; Path=/"


def login_routes(login_status=200, set_cookie=None):
    headers = [("Set-Cookie", set_cookie if set_cookie is not None else cookie())] if login_status == 200 else []
    return [route("POST", "/login", login_status, body="welcome", headers=headers),
            route("GET", "/v1/system/info", json=INFO),
            route("POST", "/v1/auth/tokens", 201, json={"token": NEW_TOKEN, "id": 1})]


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def run_with_umask(velto, args, stdin, umask=0):
    """Runs velto under a permissive umask, so only its own open mode protects the file."""
    command = velto.command(args, root_ca=False, hostname=False)
    done = subprocess.run(command, env=velto.environment(), cwd=velto.home, input=stdin.encode(),
                          capture_output=True, timeout=60, preexec_fn=lambda: os.umask(umask))
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def secrets_absent(*texts):
    for text in texts:
        assert PASSWORD not in text and USER not in text


# --- first run ------------------------------------------------------------------------

def test_first_run_prompts_logs_in_and_saves_an_owner_only_file(device, velto):
    device.load({"routes": login_routes()})
    answers = f"{device.hostname}\n  yes  \n{device.ca}\n{USER}\n  {PASSWORD}  \n"
    code, out, err = run_with_umask(velto, ["-vvv", "config"], answers)
    assert code == 0, err
    assert out == ("Config file not found, please enter the following details:\n"
                   f"{BULLET} Hostname: {BULLET} Have Root CA (no): {BULLET} Root CA Path: "
                   f"{BULLET} Username: {BULLET} Password: "
                   "Connected to velto, version: 4.5.6\n"
                   + json.dumps({"hostname": device.hostname, "access_token": "********",
                                 "root_ca_path": str(device.ca)}, indent=2) + "\n\n")
    text = velto.config_path.read_text()
    assert text == (f'hostname = "{device.hostname}"\naccess_token = "{NEW_TOKEN}"\n'
                    f'root_ca_path = "{device.ca}"\n')
    assert mode(velto.config_path) == 0o600
    login = device.requests("POST", "/login")[0]
    assert json.loads(login["body"]) == {"username": USER, "password": PASSWORD}  # trimmed
    secrets_absent(out, err, text)
    assert NEW_TOKEN not in out + err


def test_failed_first_login_leaves_the_file_without_token(device, velto):
    device.load({"routes": login_routes(401)})
    code, out, err = run_with_umask(velto, ["system", "info"],
                                    f"{device.hostname}\ny\n{device.ca}\n{USER}\n{PASSWORD}\n")
    assert (code, err) == (2, "Error: Unauthorized: User login unsuccessful, check username and password\n")
    # Written before the login was tried, with mode 0600 whatever the umask.
    assert velto.config_path.read_text() == f'hostname = "{device.hostname}"\nroot_ca_path = "{device.ca}"\n'
    assert mode(velto.config_path) == 0o600
    assert [r["path"] for r in device.requests()] == ["/login"]


def test_save_into_a_missing_directory_stops(velto, tmp_path):
    result = velto(["config"], env={"VELTO_CONFIG_PATH": tmp_path / "no" / "such" / "file"},
                   stdin="h\n\nu\np\n")
    assert result.code == 1
    assert result.stderr == "Failed to create config file: No such file or directory\n"


# --- login set-up from a file without token ------------------------------------------------

def test_login_setup_offers_stored_values_as_defaults(device, velto):
    velto.config_path.write_text(f'hostname = "{device.hostname}"\nroot_ca_path = "{device.ca}"\nextra = "kept"\n')
    os.chmod(velto.config_path, 0o644)
    device.load({"routes": login_routes()})
    result = velto(["config"], stdin=f"\n\n\n{USER}\n{PASSWORD}\n", root_ca=False, hostname=False)
    assert result.code == 0, result.stderr
    assert result.stdout.startswith(
        "No token provided by config, please enter the following details:\n"
        f"{BULLET} Hostname ({device.hostname}): {BULLET} Have Root CA (yes): "
        f"{BULLET} Root CA Path ({device.ca}): {BULLET} Username: {BULLET} Password: "
        "Connected to velto, version: 4.5.6\n")
    assert velto.config_path.read_text() == (f'hostname = "{device.hostname}"\naccess_token = "{NEW_TOKEN}"\n'
                                             f'root_ca_path = "{device.ca}"\n')
    assert mode(velto.config_path) == 0o600


# --- environment and file precedence ------------------------------------------------

def test_environment_host_beats_the_option_and_no_file_is_made(device, velto):
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": {"actions": [], "hold": 30}})
    result = velto(["system", "info"], hostname="localhost:1",
                   env={"VELTO_API_TOKEN": "env-token", "VELTO_API_HOSTNAME": device.hostname})
    assert result.code == 0, result.stderr
    assert json.loads(result.stdout) == INFO
    assert not velto.config_path.exists()


def test_token_without_host_takes_the_file_route(device, velto):
    velto.config_path.write_text(f'hostname = "{device.hostname}"\naccess_token = "file-token"\n')
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": {"actions": [], "hold": 30}})
    result = velto(["system", "info"], hostname=False, env={"VELTO_API_TOKEN": "env-token"})
    assert result.code == 0, result.stderr
    [request] = device.requests()
    assert ["Bearer file-token"] == [v for k, v in request["headers"] if k.lower() == "authorization"]


def test_config_path_defaults_to_home(device, velto):
    (velto.home / ".vefig").write_text('hostname = "h"\naccess_token = "x"\n')
    result = velto(["config"], env={"VELTO_CONFIG_PATH": None})
    assert (result.code, result.stderr) == (0, "")
    assert result.stdout == '{\n  "hostname": "h",\n  "access_token": "********",\n  "root_ca_path": null\n}\n\n'


# --- config print, reset, login ------------------------------------------------------

@pytest.mark.parametrize("content, problem", [
    ('access_token = "x"\n', "missing field `hostname`"),
    ('hostname = 5\n', "invalid type for `hostname`, expected a string"),
    ("hostname = \n", None),
])
def test_broken_file_is_a_client_error(velto, content, problem):
    velto.config_path.write_text(content)
    result = velto(["-v", "config"])
    assert result.code == 1
    assert "Failed to deserialize config: " in result.stderr
    assert "Error:\nAn unexpected error occurred:\n\n   message: \"Error: " in result.stderr
    if problem:
        assert problem in result.stderr
    assert velto.config_path.read_text() == content


@pytest.mark.parametrize("content", ['hostname = "h"\naccess_token = "secret"\n', "not toml at all [\n", None])
def test_reset_removes_the_file_without_prompting(velto, content):
    if content is not None:
        velto.config_path.write_text(content)
    result = velto(["-vv", "config", "--reset"])
    assert (result.code, result.stdout) == (0, "")
    assert "Configuration reset" in result.stderr
    assert not velto.config_path.exists()


@pytest.mark.parametrize("entries", [[], ["kept"]])
def test_reset_leaves_a_directory_at_the_path(velto, entries):
    velto.config_path.mkdir()
    for name in entries:
        (velto.config_path / name).write_text("x")
    result = velto(["-vv", "config", "--reset"])
    assert (result.code, result.stdout) == (0, "")
    assert "Configuration reset" in result.stderr
    assert sorted(p.name for p in velto.config_path.iterdir()) == entries


def test_login_replaces_the_token(device, velto):
    velto.config_path.write_text(f'hostname = "{device.hostname}"\naccess_token = "old"\n'
                                 f'root_ca_path = "{device.ca}"\n')
    device.load({"routes": login_routes()})
    result = velto(["-vvv", "config", "--login"], stdin=f"\n\n\n{USER}\n{PASSWORD}\n")
    assert result.code == 0, result.stderr
    assert NEW_TOKEN in velto.config_path.read_text()
    secrets_absent(result.stdout, result.stderr, velto.config_path.read_text())


@pytest.mark.parametrize("routes, stderr_start, code", [
    (login_routes(401), "Error: Unauthorized: User login unsuccessful, check username and password\n", 2),
    (login_routes(200, set_cookie="s=v; Path=/"),
     'Server Error:\n   message: "No Expires attribute found in session header Set-Cookie"\n', 5),
    (login_routes(403), "Error: Other: ResourceLimit(", 1),
])
def test_failed_login_keeps_the_stored_token(device, velto, routes, stderr_start, code):
    stored = f'hostname = "{device.hostname}"\naccess_token = "old"\nroot_ca_path = "{device.ca}"\n'
    velto.config_path.write_text(stored)
    device.load({"routes": routes})
    result = velto(["config", "--login"], stdin=f"\n\n\n{USER}\n{PASSWORD}\n")
    assert result.code == code
    assert result.stderr.startswith(stderr_start), result.stderr
    assert velto.config_path.read_text() == stored


# --- log lines ------------------------------------------------------------------------

def test_log_lines_indent_further_lines_and_carry_no_colour_off_a_terminal(velto):
    velto.config_path.write_text('hostname = "h"\naccess_token = "x"\n')
    result = velto(["-vvv", "config"], root_ca=False, hostname=False)
    assert result.code == 0, result.stderr
    loaded = ('Successfully read config:\n'
              '    Config { hostname: "h", access_token: Some("********"), root_ca_path: None }\n')
    assert result.stderr.count(loaded) == 2, result.stderr
    assert "\x1b" not in result.stderr
    # Every line at column 0 starts a log line of its own.
    for line in result.stderr.splitlines():
        assert line.startswith("[") or line.startswith("    "), line


# --- interrupted set-up ----------------------------------------------------------------

def _default_signals():
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def start(velto, args, stdin, env=None):
    """Starts velto with the file route's environment; stdout and stderr are pipes."""
    return subprocess.Popen(velto.command(args, root_ca=False, hostname=False), env=velto.environment(env),
                            cwd=velto.home, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=_default_signals)


def read_until(stream, text, timeout=30):
    """Reads the stream until `text` has come; gives everything read."""
    collected = b""
    deadline = time.monotonic() + timeout
    while text.encode() not in collected:
        remaining = deadline - time.monotonic()
        assert remaining > 0, f"{text!r} never came; got {collected!r}"
        ready, _, _ = select.select([stream], [], [], remaining)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            assert chunk, f"the output ended before {text!r}: {collected!r}"
            collected += chunk
    return collected.decode()


def finish(process, timeout=30):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError(f"velto did not end within {timeout} s") from None
    return process.returncode, out.decode(), err.decode()


def test_setup_abandoned_at_the_username_prompt_leaves_the_file_unchanged(device, velto):
    stored = f'hostname = "{device.hostname}"\nextra = "kept"\n'
    velto.config_path.write_text(stored)
    process = start(velto, ["system", "info"], subprocess.PIPE)
    process.stdin.write(b"localhost:1\n\n")
    process.stdin.flush()
    read_until(process.stdout, f"{BULLET} Username: ")
    process.send_signal(signal.SIGINT)
    code, _, _ = finish(process)
    assert code == -signal.SIGINT
    assert velto.config_path.read_text() == stored
    assert device.requests() == []


def wait_for_echo(fd, on, timeout=30):
    deadline = time.monotonic() + timeout
    while bool(termios.tcgetattr(fd)[3] & termios.ECHO) != on:
        assert time.monotonic() < deadline, f"terminal echo never turned {'on' if on else 'off'}"
        time.sleep(0.01)


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=lambda number: signal.Signals(number).name)
def test_signal_at_the_password_prompt_restores_terminal_echo(device, velto, number):
    master, terminal = pty.openpty()
    try:
        before = termios.tcgetattr(terminal)
        process = start(velto, ["system", "info"], terminal)
        os.write(master, f"{device.hostname}\n\n{USER}\n".encode())
        read_until(process.stdout, f"{BULLET} Password: ")
        wait_for_echo(terminal, on=False)
        process.send_signal(number)
        code, _, _ = finish(process)
        assert code == -number
        assert termios.tcgetattr(terminal) == before
    finally:
        os.close(master)
        os.close(terminal)
    assert not velto.config_path.exists()
    assert device.requests() == []


def test_password_typed_on_a_terminal_is_not_echoed(device, velto):
    device.load({"routes": login_routes()})
    master, terminal = pty.openpty()
    try:
        before = termios.tcgetattr(terminal)
        process = start(velto, ["system", "state"], terminal)
        os.write(master, f"{device.hostname}\ny\n{device.ca}\n{USER}\n".encode())
        read_until(process.stdout, f"{BULLET} Password: ")
        wait_for_echo(terminal, on=False)
        os.write(master, f"{PASSWORD}\n".encode())
        read_until(process.stdout, "Connected to velto, version: 4.5.6\n")
        process.kill()
        finish(process)
        wait_for_echo(terminal, on=True)
        assert termios.tcgetattr(terminal) == before
        echoed = b""
        while select.select([master], [], [], 0.5)[0]:
            echoed += os.read(master, 4096)
    finally:
        os.close(master)
        os.close(terminal)
    assert USER.encode() in echoed
    assert PASSWORD.encode() not in echoed


# --- what the configuration may hold ---------------------------------------------------

def test_configuration_path_that_is_a_fifo_is_refused(velto):
    os.mkfifo(velto.config_path)
    result = velto(["system", "info"], hostname=False)
    assert result.code == 1
    assert result.stderr.startswith("Error:\nAn unexpected error occurred:\n\n   message: "
                                    f'"Config file is not a regular file: \\"{velto.config_path}\\""\n')
    assert stat.S_ISFIFO(os.stat(velto.config_path).st_mode)


def debug_text(text):
    """A text as velto's debug text shows it: in double quotes, with escapes."""
    escapes = {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}
    return '"' + "".join(escapes.get(c) or (c if c.isprintable() else f"\\u{{{ord(c):x}}}") for c in text) + '"'


def refused_message(host):
    return (f"Invalid host name {debug_text(host)}: expected a host name or address with an optional port, "
            f"such as localhost:8443 or [::1]:8443")


def refusal(host):
    return f"Error: Usage: {debug_text(refused_message(host))}\n"


@pytest.mark.parametrize("host", ["", "evil.example@localhost", "localhost/x", "local host", "localhost:",
                                  "localhost\0.evil.example", "local\x7fhost", "127.1", "0x7f.0.0.1"])
def test_host_typed_at_first_run_is_checked_before_anything_is_saved(device, velto, host):
    result = velto(["system", "info"], stdin=f"{host}\n\n{USER}\n{PASSWORD}\n", root_ca=False, hostname=False)
    assert (result.code, result.stderr) == (2, refusal(host))
    assert result.stdout.endswith(f"{BULLET} Hostname: ")
    assert not velto.config_path.exists()
    assert device.requests() == []


def test_host_typed_at_login_setup_is_checked(device, velto):
    stored = f'hostname = "{device.hostname}"\n'
    velto.config_path.write_text(stored)
    result = velto(["config"], stdin=f"u@{device.hostname}\n\n{USER}\n{PASSWORD}\n", root_ca=False, hostname=False)
    assert (result.code, result.stderr) == (2, refusal(f"u@{device.hostname}"))
    assert velto.config_path.read_text() == stored
    assert device.requests() == []


@pytest.mark.parametrize("env, option", [
    ({"VELTO_API_HOSTNAME": "x@localhost"}, None),
    ({"VELTO_API_HOSTNAME": ""}, "localhost:1"),
    ({}, "x?y"),
    ({"VELTO_API_HOSTNAME": "2130706433"}, None),
    ({}, "127.1"),
    ({"VELTO_API_HOSTNAME": ".localhost"}, None),
    ({"VELTO_API_HOSTNAME": "a.b.."}, None),
    ({}, "a..example"),
])
def test_host_of_the_environment_route_is_checked(device, velto, env, option):
    result = velto(["system", "info"], env={"VELTO_API_TOKEN": "t", **env}, hostname=option or False)
    host = env.get("VELTO_API_HOSTNAME", option)
    assert (result.code, result.stderr) == (2, refusal(host))
    assert device.requests() == []


@pytest.mark.parametrize("host", ["", "a/b", "[::1", "[:::1]", "localhost\0.evil.example:{port}",
                                  "localhost\x1b:{port}", "127.1:{port}", "2130706433:{port}",
                                  "0x7f.0.0.1:{port}", "127.000.000.001:{port}", ".localhost:{port}",
                                  "dev..localhost:{port}", ".:{port}", "localhost..:{port}"])
def test_stored_invalid_host_is_a_broken_file(device, velto, host):
    host = host.format(port=device.port)
    content = f'hostname = {json.dumps(host)}\naccess_token = "t"\n'
    velto.config_path.write_text(content)
    result = velto(["system", "info"], hostname=False)
    assert result.code == 1
    assert result.stderr.startswith("Error:\nAn unexpected error occurred:\n\n   message: "
                                    + debug_text("Error: " + refused_message(host)) + "\n")
    assert velto.config_path.read_text() == content
    assert device.requests() == []


@pytest.mark.parametrize("host", ["localhost:{port}", "127.0.0.1:{port}"])
def test_host_with_a_port_keeps_working(device, velto, host):
    device.load({"routes": [route("GET", "/v1/system/info", json=INFO)], "ws": {"actions": [], "hold": 30}})
    result = velto(["system", "info"], hostname=False,
                   env={"VELTO_API_TOKEN": "t", "VELTO_API_HOSTNAME": host.format(port=device.port)})
    assert result.code == 0, result.stderr
