"""Builds the Python package lumenvista for pip (pyproject.toml names
setuptools, which Debian packages, as the backend; pip install
--no-build-isolation . uses the setuptools already installed and needs no
network).

CMake builds the extension module and the shared library; the wheel holds
both side by side in lumenvista/, where the module's search path ($ORIGIN)
finds the library. By default the build is a fresh Release build of the
module and the library's targets only, in a temporary directory.
LUMENVISTA_BUILD_DIR names a configured build directory to take them from
instead (build/default, say): it is brought up to date and nothing else is
built, which saves the library's compile where one was made already.

setuptools writes its build/ and *.egg-info beside setup.py unless told
otherwise, and pip builds in the source tree: both go into a temporary
directory, so that the source tree stays as it was.
"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.errors import SetupError

ROOT = Path(__file__).resolve().parent
SCRATCH = Path(tempfile.mkdtemp(prefix="lumenvista-setup-"))
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*lumenvista_hd\s+VERSION\s+([0-9.]+)", text)
    if found is None:
        raise SetupError("CMakeLists.txt names no project version")
    return found.group(1)


def run(command):
    try:
        subprocess.run(command, check=True)
    except FileNotFoundError as e:
        raise SetupError(f"cannot run {command[0]}: install cmake (Debian's cmake)") from e
    except subprocess.CalledProcessError as e:
        raise SetupError(f"{' '.join(command)} failed with exit code {e.returncode}") from e


def jobs():
    return str(len(os.sched_getaffinity(0)))


class CMakeBuild(build_ext):
    """Puts the module and the shared library where build_ext's output goes."""

    def build_extension(self, ext):
        build = self.cmake_build()
        package = build / "python" / "lumenvista"
        module_name = Path(self.get_ext_filename(ext.name)).name
        module = package / module_name
        if not module.is_file():
            made = sorted(p.name for p in package.glob("_lumenvista*"))
            raise SetupError(
                f"{build} made no {module_name} for {sys.executable}"
                + (f" (it holds {', '.join(made)}: made for another interpreter;"
                   " configure it with -DPython_EXECUTABLE=" + sys.executable + ")"
                   if made else ""))
        libraries = sorted(package.glob("liblumenvista_hd.so.*"))
        if not libraries:
            raise SetupError(f"{build} put no shared library beside the module in {package}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(module, target)
        for library in libraries:
            shutil.copy2(library, target.parent / library.name)

    def cmake_build(self):
        given = os.environ.get("LUMENVISTA_BUILD_DIR")
        if given:
            build = Path(given).resolve()
            if not (build / "CMakeCache.txt").is_file():
                raise SetupError(f"LUMENVISTA_BUILD_DIR={given} is no configured CMake build")
            if not (build / "python").is_dir():
                raise SetupError(
                    f"LUMENVISTA_BUILD_DIR={given} was configured without the Python package"
                    " (its CMake output says what was missing)")
        else:
            build = SCRATCH / "cmake"
            run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 "-DLUMENVISTA_BUILD_TESTS=OFF", "-DLUMENVISTA_BUILD_TOOLS=OFF",
                 "-DLUMENVISTA_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"])
            if not (build / "python").is_dir():
                raise SetupError(
                    f"CMake could not build the Python package for {sys.executable}"
                    " (its output above says what is missing: python3-dev, pybind11-dev)")
        run(["cmake", "--build", str(build), "--parallel", jobs(), "--target",
             "lumenvista_python"])
        return build


setup(
    version=project_version(),
    package_dir={"": "python"},
    packages=["lumenvista"],
    package_data={"lumenvista": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("lumenvista._lumenvista", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": str(SCRATCH / "build")},
        "egg_info": {"egg_base": str(SCRATCH)},
    },
    zip_safe=False,
)
