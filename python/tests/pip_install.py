"""The package as pip installs it: a fresh virtual environment (with the
system's site packages, where Debian's numpy and setuptools are), pip wheel
and pip install from the source tree without the network, and a frame
grabbed from a directory outside the source tree with nothing but the
installed package: the module must find the shared library beside it, and
the source tree must stay as it was.

    pip_install.py SOURCE_DIR BUILD_DIR SCRATCH_DIR [--fresh]

BUILD_DIR is a configured build whose module and library the package
takes (LUMENVISTA_BUILD_DIR), so that pip does not compile the library
again; with --fresh, pip builds them itself as a user's pip install does
(about 45 s on two cores). SCRATCH_DIR is emptied and holds everything the
run writes.
"""

import importlib.machinery
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

source, build, scratch = (Path(a).resolve() for a in sys.argv[1:4])
fresh = sys.argv[4:] == ["--fresh"]
LIBRARY = "liblumenvista_hd.so.1"
MODULE = "_lumenvista" + importlib.machinery.EXTENSION_SUFFIXES[0]


def fail(message):
    print("pip_install:", message, file=sys.stderr)
    sys.exit(1)


def run(command, env, cwd):
    done = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        fail("%s failed (%d):\n%s%s" % (" ".join(map(str, command)), done.returncode,
                                         done.stdout, done.stderr))
    return done.stdout


# What setuptools leaves in a source tree it builds in when nothing stops it.
def leftovers():
    patterns = ["*.egg-info", "python/*.egg-info", "build/lib", "build/lib.*",
                "build/bdist.*", "build/temp.*", "python/lumenvista/__pycache__"]
    return sorted(str(p.relative_to(source)) for pattern in patterns for p in source.glob(pattern))


before = leftovers()
shutil.rmtree(scratch, ignore_errors=True)
(scratch / "tmp").mkdir(parents=True)
(scratch / "elsewhere").mkdir()
env = {k: v for k, v in os.environ.items()
       if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME", "VIRTUAL_ENV")}
env.update(TMPDIR=str(scratch / "tmp"), PIP_NO_INPUT="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
           XDG_CONFIG_HOME=str(scratch / "config"), XDG_CACHE_HOME=str(scratch / "cache"))
venv = scratch / "venv"
run([sys.executable, "-m", "venv", "--system-site-packages", venv], env, scratch)
python = venv / "bin" / "python"
offline = ["--no-index", "--no-build-isolation", "--no-cache-dir"]
building = env if fresh else dict(env, LUMENVISTA_BUILD_DIR=str(build))

# The wheel holds the package with the library beside the module, which
# looks for it in its own directory first.
run([python, "-m", "pip", "wheel", *offline, "--no-deps", "--wheel-dir", scratch / "wheels",
     source], building, scratch)
wheels = list((scratch / "wheels").glob("lumenvista-*.whl"))
if len(wheels) != 1:
    fail("pip wheel made %s" % wheels)
with zipfile.ZipFile(wheels[0]) as wheel:
    names = set(wheel.namelist())
    for wanted in ("__init__.py", "__init__.pyi", "py.typed", MODULE, LIBRARY):
        if "lumenvista/" + wanted not in names:
            fail("the wheel holds no lumenvista/%s: %s" % (wanted, sorted(names)))
    wheel.extract("lumenvista/" + MODULE, scratch / "unpacked")
dynamic = run(["readelf", "-d", scratch / "unpacked" / "lumenvista" / MODULE], env, scratch)
paths = [line.split("[", 1)[1].rstrip("]").split(":")
         for line in dynamic.splitlines() if "RUNPATH" in line or "RPATH" in line]
if not paths or paths[0][0] != "$ORIGIN":
    fail("the module's search path does not start at its own directory: %s" % paths)

# pip install . as a user runs it, then the package used from elsewhere.
run([python, "-m", "pip", "install", *offline, source], building, scratch)
grabbed = run([python, "-c", """
import re, sys, lumenvista
with lumenvista.Camera() as cam:
    frame = cam.grab(timeout=5.0)
    shape = frame.array.shape
loaded = re.findall(r"\\S*liblumenvista_hd\\S*", open("/proc/self/maps").read())
print(lumenvista.__file__, shape, sorted(set(loaded)))
"""], env, scratch / "elsewhere")
package = venv / "lib" / ("python%d.%d" % sys.version_info[:2]) / "site-packages" / "lumenvista"
expected = "%s (1080, 1920, 3) ['%s']" % (package / "__init__.py", package / LIBRARY)
if grabbed.strip() != expected:
    fail("the installed package grabbed\n  %s\nnot\n  %s" % (grabbed.strip(), expected))

after = leftovers()
if after != before:
    fail("pip left files in the source tree: %s" % sorted(set(after) - set(before)))
shutil.rmtree(scratch, ignore_errors=True)
print("pip wheel and pip install made a package that grabs outside the source tree")
