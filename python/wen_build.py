"""The build backend of the Python package wen (PEP 517), in the tree so
that nothing need be fetched to build it: `pip install .` and
`python3 -m build` work where no package index can be reached. It builds
the extension with the project's CMake, for the interpreter that runs it,
and writes the wheel (or the source archive) itself; the version is the
one of the project() line of CMakeLists.txt.

config_settings (pip: --config-settings KEY=VALUE; build: -C KEY=VALUE):
  build-dir    a CMake build directory to keep and reuse (else a temporary one)
  cmake-args   more arguments for CMake's configure step, split at spaces
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "wen"
SUMMARY = "HZ and HZ+ codecs: Chinese text (GB 2312, Big5) through 7-bit channels"


def _version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*wen\s+VERSION\s+([0-9.]+)", f.read())
    if not match:
        raise RuntimeError("wen_build: no project(wen VERSION ...) line in CMakeLists.txt")
    return match.group(1)


def _metadata():
    return "".join([
        "Metadata-Version: 2.1\n",
        "Name: %s\n" % NAME,
        "Version: %s\n" % _version(),
        "Summary: %s\n" % SUMMARY,
        "License: MIT\n",
        "Requires-Python: >=3.8\n",
        "Classifier: License :: OSI Approved :: MIT License\n",
        "Classifier: Programming Language :: C++\n",
        "Classifier: Programming Language :: Python :: 3\n",
        "Classifier: Topic :: Text Processing :: General\n",
    ])


def _tag():
    """The wheel's tag for this interpreter: cp311-cp311-linux_x86_64."""
    if sys.implementation.name != "cpython":
        raise RuntimeError("wen_build: the module is built for CPython")
    python = "cp%d%d" % sys.version_info[:2]
    soabi = sysconfig.get_config_var("SOABI") or ""  # cpython-311-x86_64-linux-gnu, 311d for a debug build
    match = re.match(r"cpython-(\d+)(\w*)", soabi)
    abi = "cp" + match.group(1) + match.group(2) if match else python
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return "%s-%s-%s" % (python, abi, platform)


def _build_extension(build_dir, config_settings):
    """Configures and builds the extension alone; returns its path."""
    args = [
        "cmake", "-S", ROOT, "-B", build_dir,
        "-DCMAKE_BUILD_TYPE=Release",
        "-DWEN_TESTS=OFF", "-DWEN_BENCH=OFF", "-DWEN_ICONV_MODULE=OFF", "-DWEN_PYTHON=ON",
        "-DPython3_EXECUTABLE=" + sys.executable,
    ]
    try:  # a pybind11 installed into this interpreter, where there is one
        import pybind11

        args.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
    except ImportError:
        pass
    args += (config_settings.get("cmake-args") or "").split()
    subprocess.run(args, check=True, stdout=sys.stderr)
    jobs = str(os.cpu_count() or 2)
    subprocess.run(["cmake", "--build", build_dir, "--target", "wen_python", "-j", jobs], check=True,
                   stdout=sys.stderr)
    package = os.path.join(build_dir, "python", NAME)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    built = [f for f in os.listdir(package) if f.startswith("_wen") and f.endswith(suffix)] if os.path.isdir(package) else []
    if not built:
        raise RuntimeError("wen_build: CMake built no module for this Python (%s): are its headers and pybind11 "
                           "there? (Debian: apt-get install python3-dev pybind11-dev)" % sys.executable)
    return os.path.join(package, built[0])


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (path, digest, len(data))


def _write_wheel(wheel_directory, files):
    """files: [(path in the wheel, bytes)]; the dist-info is added."""
    version = _version()
    tag = _tag()
    info = "%s-%s.dist-info" % (NAME, version)
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
        license_text = f.read()
    files = list(files) + [
        (info + "/METADATA", _metadata().encode()),
        (info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: wen_build\nRoot-Is-Purelib: false\nTag: %s\n" % tag)
         .encode()),
        (info + "/LICENSE", license_text),
    ]
    record = "".join(_record_line(path, data) for path, data in files) + info + "/RECORD,,\n"
    name = "%s-%s-%s.whl" % (NAME, version, tag)
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in files + [(info + "/RECORD", record.encode())]:
            entry = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = (0o755 if path.endswith(".so") else 0o644) << 16
            z.writestr(entry, data)
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    config_settings = config_settings or {}
    kept = config_settings.get("build-dir")
    build_dir = os.path.abspath(kept) if kept else tempfile.mkdtemp(prefix="wen-build-")
    try:
        module = _build_extension(build_dir, config_settings)
        with open(module, "rb") as f:
            binary = f.read()
        with open(os.path.join(ROOT, "python", NAME, "__init__.py"), "rb") as f:
            init = f.read()
        return _write_wheel(wheel_directory, [(NAME + "/__init__.py", init),
                                              (NAME + "/" + os.path.basename(module), binary)])
    finally:
        if not kept:
            shutil.rmtree(build_dir, ignore_errors=True)


def _source_files():
    """The files of the tree as git has them, else all but build trees."""
    try:
        out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True, check=True).stdout
        files = [f for f in out.decode().split("\0") if f]
        if files:
            return [f for f in files if os.path.isfile(os.path.join(ROOT, f))]
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for top, dirs, names in os.walk(ROOT):
        dirs[:] = [d for d in dirs if not (d.startswith("build") or d in (".git", "__pycache__"))]
        found += [os.path.relpath(os.path.join(top, n), ROOT) for n in names]
    return sorted(found)


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, _version())
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for path in _source_files():
            tar.add(os.path.join(ROOT, path), arcname=base + "/" + path, recursive=False)
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        info.mode = 0o644
        tar.addfile(info, io.BytesIO(data))
    return name
