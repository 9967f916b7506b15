#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed programs,
# builds and runs a consumer of the installed library, and checks that the
# Debian package lists every program and manual page.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > /dev/null
for p in wenfold wenlace wenflat wenloose; do
  test -x "$prefix/bin/$p" || { echo "missing bin/$p"; exit 1; }
  test -f "$prefix/share/man/man1/$p.1" || { echo "missing share/man/man1/$p.1"; exit 1; }
done
test -f "$prefix/include/wen/wen.hpp"
"$prefix/bin/wenfold" -t < "$source/examples/hello.gb" | "$prefix/bin/wenflat" | cmp - "$source/examples/hello.gb"
"$prefix/bin/wenlace" -t < "$source/examples/hello.big5" | "$prefix/bin/wenloose" | cmp - "$source/examples/hello.big5"

cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="${CXX_COMPILER:-c++}" > /dev/null
cmake --build "$work/consumer" > /dev/null
got=$("$work/consumer/consumer")
want=$(printf 'A~{0!~}~~ 1 1 0\n~>01~<02~} 1 1\n31 1 1\nUnexpected EOF')
if [ "$got" != "$want" ]; then
  echo "consumer printed:"; echo "$got"; echo "expected:"; echo "$want"; exit 1
fi

(cd "$build" && cpack -G DEB -B "$work/deb" > /dev/null)
contents=$(dpkg-deb -c "$work"/deb/*.deb)
for f in bin/wenfold bin/wenlace bin/wenflat bin/wenloose \
         share/man/man1/wenfold.1 share/man/man1/wenlace.1 share/man/man1/wenflat.1 share/man/man1/wenloose.1; do
  grep -q "/usr/$f\$" <<< "$contents" || { echo "the package lacks /usr/$f"; echo "$contents"; exit 1; }
done
dpkg-deb -f "$work"/deb/*.deb Package Version Description | head -3
echo "package test passed"
