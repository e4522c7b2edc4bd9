"""Each test gets a camera with a configuration path of its own; nothing is
written outside pytest's temporary directories."""
import pytest

import lumenvista


@pytest.fixture(autouse=True)
def _scratch_config_home(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))


@pytest.fixture
def cam(tmp_path):
    with lumenvista.Camera(config=str(tmp_path / "camera")) as camera:
        yield camera
