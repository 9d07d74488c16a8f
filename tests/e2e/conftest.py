"""Fixtures for end-to-end tests.

certs       the generated TLS material (once per session)
device      the shared fake device, with an empty scenario and record for each test
new_device  starts a separate fake device: new_device(scenario=..., server_cert=...)
velto       runs the velto binary (VELTO_BINARY) against `device` with a fresh home
"""

import os
from pathlib import Path

import pytest

from harness import FakeDevice, Velto, certs as certs_module


def pytest_addoption(parser):
    parser.addoption("--shard", default=None, metavar="K/N",
                     help="run only every N-th collected test, starting with the K-th (0-based): "
                          "a long file split over several ctest tests")


def pytest_collection_modifyitems(config, items):
    shard = config.getoption("--shard")
    if not shard:
        return
    k, n = (int(part) for part in shard.split("/"))
    kept, dropped = [], []
    for index, item in enumerate(items):
        (kept if index % n == k else dropped).append(item)
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept


@pytest.fixture(scope="session")
def certs(tmp_path_factory):
    return certs_module.generate(tmp_path_factory.mktemp("certs"))


@pytest.fixture(scope="session")
def shared_device(certs, tmp_path_factory):
    device = FakeDevice(certs["ca.crt"].parent, tmp_path_factory.mktemp("device"))
    with device:
        yield device


@pytest.fixture
def device(shared_device):
    shared_device.load({})
    log_start = len(shared_device.log())
    yield shared_device
    # A fault inside the device must not pass for a fault of the client.
    new_log = shared_device.log()[log_start:]
    assert "Traceback" not in new_log, f"fake device failed:\n{new_log}"


@pytest.fixture
def new_device(certs, tmp_path):
    started = []

    def start(scenario=None, server_cert="server", **options):
        workdir = tmp_path / f"device{len(started)}"
        device = FakeDevice(certs["ca.crt"].parent, workdir, scenario=scenario,
                            server_cert=server_cert, **options)
        started.append(device)
        return device.start()

    yield start
    for device in started:
        device.stop()


@pytest.fixture
def velto_binary():
    binary = os.environ.get("VELTO_BINARY")
    if not binary or not Path(binary).is_file():
        pytest.skip("VELTO_BINARY does not name the velto binary")
    return binary


@pytest.fixture
def velto(velto_binary, device, tmp_path):
    return Velto(velto_binary, device, tmp_path / "home")
