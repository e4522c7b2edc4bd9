"""A package that cannot load its compiled module says why and what to do,
rather than Python's "partially initialized module ... (most likely due to
a circular import)"; a module that is there but cannot load keeps its own
error."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import lumenvista

SOURCE = Path(__file__).resolve().parents[1]


def _import_error(path, cwd):
    # Run elsewhere: the current directory comes first on the path.
    cwd.mkdir()
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env.update(PYTHONPATH=str(path), PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([sys.executable, "-c", "import lumenvista"], env=env, cwd=cwd,
                          capture_output=True, text=True)
    assert done.returncode != 0, done.stdout
    return done.stderr.strip().splitlines()[-1]


def _copy_of_source(tmp_path):
    shutil.copytree(SOURCE / "lumenvista", tmp_path / "lumenvista",
                    ignore=shutil.ignore_patterns("__pycache__"))
    return tmp_path / "lumenvista"


@pytest.mark.parametrize("layout, says", [
    # The source tree itself on PYTHONPATH.
    ("source", ["compiled module (_lumenvista.", "is missing", "python/, has none",
                "cmake --build", "pip install"]),
    # A module left from another interpreter.
    ("other python", ["_lumenvista.cpython-39-x86_64-linux-gnu.so", "another Python",
                      sys.executable]),
    # The module without the library it links: the loader's own words.
    ("no library", ["liblumenvista_hd.so.1: cannot open shared object file"]),
])
def test_a_package_without_its_module_says_why(tmp_path, layout, says):
    path = SOURCE if layout == "source" else tmp_path
    if layout == "other python":
        package = _copy_of_source(tmp_path)
        (package / "_lumenvista.cpython-39-x86_64-linux-gnu.so").write_bytes(b"")
    elif layout == "no library":
        shutil.copy(lumenvista._c.__file__, _copy_of_source(tmp_path))
    error = _import_error(path, tmp_path / "elsewhere")
    assert error.startswith("ImportError:"), error
    assert "circular import" not in error
    for words in says:
        assert words in error, error
