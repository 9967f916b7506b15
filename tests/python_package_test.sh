#!/usr/bin/env bash
# The Python package as a Python user gets it: `pip install` of a copy of
# the tree into a fresh virtual environment, and `python3 -m build --wheel`
# installed into another, with no package index (nothing is fetched), each
# imported from outside the tree and decoding HZ+; and the Debian packages
# of a build configured with a Python directory of its own, which lintian
# takes without a word (the .deb keeps Debian's place). Status 77 (skipped)
# where the interpreter has no venv or build module.
#   tests/python_package_test.sh PYTHON SOURCE_DIR
set -euo pipefail
python=$1 source=$2
"$python" -c 'import ensurepip, venv' 2> /dev/null ||
  { echo "skipped: no venv with pip for $python (Debian: apt-get install python3-venv)"; exit 77; }
"$python" -c 'import build' 2> /dev/null ||
  { echo "skipped: no build module for $python (Debian: apt-get install python3-build)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1

# The tree as a clone has it (with what is changed and not yet committed).
mkdir "$work/clone"
if git -C "$source" rev-parse --git-dir > /dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done | xargs -0 cp --parents -t "$work/clone")
else
  (cd "$source" && tar --exclude='./build*' -cf - .) | (cd "$work/clone" && tar -xf -)
fi

check() {  # ENV: the package imports from ENV, not the tree, and reads HZ+
  (cd "$work" && "$1/bin/python" -c '
import sys, wen
assert wen.__file__.startswith(sys.prefix), wen.__file__
assert b"~>&d\x27G~}".decode("hz-big5") == "\u4e2d\u6587"
assert wen.hzplus_to_big5(b"~>&d\x27G~}").text == b"\xa4\xa4\xa4\xe5"
print(wen.__file__, wen.__version__)')
}

"$python" -m venv "$work/pip-env"
"$work/pip-env/bin/pip" install -q "$work/clone"
check "$work/pip-env"

"$python" -m build --wheel --outdir "$work/dist" "$work/clone" > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
wheel=$(ls "$work"/dist/wen-*.whl)
version=$(sed -n 's/^project(wen VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
case $(basename "$wheel") in wen-"$version"-*) ;; *) echo "the wheel $wheel is not of version $version"; exit 1 ;; esac
"$python" -m venv "$work/wheel-env"
"$work/wheel-env/bin/pip" install -q "$wheel"
check "$work/wheel-env"

# cpack from a build whose Python directory was set for another prefix.
if command -v cpack > /dev/null && command -v dpkg-shlibdeps > /dev/null && command -v lintian > /dev/null; then
  cmake -S "$work/clone" -B "$work/deb-build" -DWEN_TESTS=OFF -DWEN_BENCH=OFF \
    -DWEN_PYTHON_DIR=lib/python3/site-packages -DPython3_EXECUTABLE="$python" > /dev/null
  cmake --build "$work/deb-build" -j "$(nproc)" > /dev/null 2>&1
  (cd "$work/deb-build" && cpack -G DEB -B "$work/deb" > /dev/null)
  pydeb=$(ls "$work"/deb/python3-wen_*.deb)
  contents=$(dpkg-deb -c "$pydeb")
  grep -q ' \./usr/lib/python3/dist-packages/wen/__init__\.py$' <<< "$contents" ||
    { echo "python3-wen does not hold /usr/lib/python3/dist-packages/wen"; echo "$contents"; exit 1; }
  verdict=$(lintian --allow-root "$work"/deb/*.deb 2>&1 || true)
  [ -z "$verdict" ] || { echo "lintian:"; echo "$verdict"; exit 1; }
fi
