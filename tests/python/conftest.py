# The Python suites run on a fresh temporary machine, as every test process does: HOME, the
# XDG folders and the system root point into a new temporary directory before imgkit starts.
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

_machine = tempfile.mkdtemp(prefix="imgkit-machine-")
_home = os.path.join(_machine, "home")
for var, sub in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                 ("XDG_STATE_HOME", ".local/state"), ("XDG_CACHE_HOME", ".cache"),
                 ("XDG_DOCUMENTS_DIR", "Documents"), ("XDG_DESKTOP_DIR", "Desktop")):
    os.environ[var] = os.path.join(_home, sub) if sub else _home
    os.makedirs(os.environ[var], exist_ok=True)
os.environ["IMGKIT_SYSTEM_ROOT"] = os.path.join(_machine, "system")
os.makedirs(os.environ["IMGKIT_SYSTEM_ROOT"], exist_ok=True)
os.environ["XDG_RUNTIME_DIR"] = os.path.join(_machine, "run")
os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
os.environ.pop("IMGKIT_PACKAGE_FAMILY", None)
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

BUILD = os.environ.get("IMGKIT_BUILD_DIR", "")
SOURCE = os.environ.get("IMGKIT_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
CORPUS = os.environ.get("IMGKIT_CORPUS_DIR", "")
CLI = os.path.join(BUILD, "tools", "imgkit-cli", "imgkit-cli")


def pytest_sessionfinish(session, exitstatus):
    shutil.rmtree(_machine, ignore_errors=True)


def corpus(*parts):
    path = os.path.join(CORPUS, *parts)
    if not os.path.exists(path):
        pytest.fail("corpus file missing: %s" % path)
    return path


def cli(*args):
    """imgkit-cli's answer: (exit code, stdout, stderr)."""
    r = subprocess.run([CLI, *args], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def cli_size(path):
    rc, out, _ = cli("info", path)
    if rc != 0:
        return None
    for line in out.splitlines():
        if line.startswith("size: "):
            w, h = line[6:].split("x")
            return int(w), int(h)
    return None


def cli_pixels(path, work_dir, frame=0):
    """The RGBA pixels of the PNG imgkit-cli decode writes, or None when it fails."""
    import numpy
    from PIL import Image

    out = os.path.join(work_dir, "cli-%d.png" % abs(hash((path, frame))))
    args = ["decode", path, out] + (["--frame", str(frame)] if frame else [])
    rc, _, _ = cli(*args)
    if rc != 0:
        return None
    with Image.open(out) as im:
        return numpy.asarray(im.convert("RGBA"))


@pytest.fixture(scope="session")
def photo_addon():
    """Installs the reference HEIC add-on for this machine's user, as a download would."""
    r = subprocess.run(["bash", os.path.join(SOURCE, "tools", "install-photo-addon.sh"), "--build", BUILD],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    return True


@pytest.fixture
def work(tmp_path):
    return str(tmp_path)


sys.path.insert(0, os.path.dirname(__file__))
