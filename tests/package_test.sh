#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed programs and
# checks their hardening, builds and runs a consumer of the installed library
# and the README's example with find_package and with pkg-config, static and
# shared, with g++ and with clang++, checks that the
# shared library exports only the API, and that the Debian package holds
# every program, compressed manual page, the copyright file and the changelog,
# depends on what the binaries need, and passes lintian without an error or
# a warning.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
cxx=${CXX_COMPILER:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > /dev/null
for p in wenfold wenlace wenflat wenloose; do
  test -x "$prefix/bin/$p" || { echo "missing bin/$p"; exit 1; }
  test -f "$prefix/share/man/man1/$p.1.gz" || { echo "missing share/man/man1/$p.1.gz"; exit 1; }
  # Hardened as Debian builds: PIE, bound at start, read-only relocations.
  flags=$(readelf -d "$prefix/bin/$p")
  grep -q 'BIND_NOW' <<< "$flags" || { echo "bin/$p is not bound at start"; exit 1; }
  grep -q 'Flags:.*PIE' <<< "$flags" || { echo "bin/$p is no PIE"; exit 1; }
  readelf -lW "$prefix/bin/$p" | grep -q GNU_RELRO || { echo "bin/$p has no RELRO"; exit 1; }
done
for f in include/wen/wen.hpp include/wen/unicode.hpp include/wen/format.hpp include/wen/version.hpp share/man/man3/wen.3.gz share/man/man7/hz.7.gz \
         share/doc/wen/copyright share/doc/wen/changelog.gz; do
  test -f "$prefix/$f" || { echo "missing $f"; exit 1; }
done
"$prefix/bin/wenfold" -t < "$source/examples/hello.gb" | "$prefix/bin/wenflat" | cmp - "$source/examples/hello.gb"
# The iconv module, where the C library's converter directory lies below its
# prefix, and found there by the library.
gconv_dir=$(sed -n 's/^WEN_GCONV_DIR:PATH=//p' "$build/CMakeCache.txt")
gconv_rel=${gconv_dir#/usr/}
if [ -n "$gconv_dir" ] && [ -f "$build/gconv/WENHZ.so" ]; then
  for f in "$gconv_rel/WENHZ.so" "$gconv_rel/gconv-modules.d/wen-hz.conf"; do
    test -f "$prefix/$f" || { echo "missing $f"; exit 1; }
  done
  if [ -z "${SANITIZE_FLAGS:-}" ]; then  # a sanitized module loads only into a sanitized program
    "$prefix/bin/wenfold" < "$source/examples/hello.gb" | GCONV_PATH=$prefix/$gconv_rel iconv -f HZ-GB-2312 -t GB2312 |
      cmp - "$source/examples/hello.gb"
  fi
fi
"$prefix/bin/wenlace" -t < "$source/examples/hello.big5" | "$prefix/bin/wenloose" | cmp - "$source/examples/hello.big5"

want=$(printf '0.63 11\nA~{0!~}~~ 1 1 0\n~>01~<02~} 1 1\n31 1 1\nUnexpected EOF')
check_consumer() {  # NAME COMMAND...
  local name=$1; shift
  local got
  got=$("$@")
  if [ "$got" != "$want" ]; then
    echo "consumer ($name) printed:"; echo "$got"; echo "expected:"; echo "$want"; exit 1
  fi
}
# The README's examples: HZ+ on standard input back to the Big5 it came
# from; HZ+ to UTF-8, clean, and with a fault named by its byte offset.
check_example() {  # NAME PROGRAM
  "$prefix/bin/wenlace" < "$source/examples/hello.big5" | "$2" | cmp - "$source/examples/hello.big5" ||
    { echo "example ($1) failed"; exit 1; }
}
check_unicode_example() {  # NAME PROGRAM
  "$prefix/bin/wenlace" < "$source/examples/hello.big5" | "$2" | cmp - <(iconv -f BIG5 -t UTF-8 "$source/examples/hello.big5") ||
    { echo "unicode example ($1) failed"; exit 1; }
  local out status
  set +e
  out=$(printf 'ab~cd' | "$2" 2> "$work/unicode.err")
  status=$?
  set -e
  [ "$status" = 2 ] && [ "$out" = "$(printf 'ab\xef\xbf\xbdcd')" ] &&
    grep -qx 'byte 2: a tilde that begins no escape (1 fault)' "$work/unicode.err" ||
    { echo "unicode example ($1) on a fault: status $status, '$out', $(cat "$work/unicode.err")"; exit 1; }
}

# The compilers a consumer is built with: the build's own, and both g++ and
# clang++ where the build carries no sanitizer (whose runtime is the
# compiler's own). Each must take the header without a standard named:
# find_package brings it, and the header stops a standard below C++17 with
# one #error that names it.
compilers=("$cxx")
if [ -z "${SANITIZE_FLAGS:-}" ]; then
  for c in g++ clang++; do command -v "$c" > /dev/null && compilers+=("$c"); done
fi

# A consumer of a prefix, both ways: CMake's package and pkg-config.
consume() {  # KIND PREFIX
  local kind=$1 p=$2 c libdir
  libdir=$(dirname "$(find "$p" -name 'wen.pc' | head -1)")
  for c in "${compilers[@]}"; do
    local tag
    tag=$kind-$(basename "$c")
    cmake -S "$source/tests/consumer" -B "$work/consumer-$tag" -DCMAKE_PREFIX_PATH="$p" \
      -DCMAKE_CXX_COMPILER="$c" > /dev/null
    cmake --build "$work/consumer-$tag" > /dev/null
    LD_LIBRARY_PATH=$(dirname "$libdir") check_consumer "find_package, $tag" "$work/consumer-$tag/consumer"
    LD_LIBRARY_PATH=$(dirname "$libdir") check_example "find_package, $tag" "$work/consumer-$tag/examples/library"
    LD_LIBRARY_PATH=$(dirname "$libdir") check_unicode_example "find_package, $tag" "$work/consumer-$tag/examples/unicode"
    # shellcheck disable=SC2046
    "$c" -std=c++17 -o "$work/pc-$tag" "$source/tests/consumer/main.cpp" \
      $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs wen) ${SANITIZE_FLAGS:-}
    LD_LIBRARY_PATH=$(dirname "$libdir") check_consumer "pkg-config, $tag" "$work/pc-$tag"
    # shellcheck disable=SC2046
    "$c" -std=c++17 -o "$work/pc-unicode-$tag" "$source/examples/unicode.cpp" \
      $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs wen) ${SANITIZE_FLAGS:-}
    LD_LIBRARY_PATH=$(dirname "$libdir") check_unicode_example "pkg-config, $tag" "$work/pc-unicode-$tag"
    local errors
    # shellcheck disable=SC2046
    errors=$("$c" -std=c++14 -fsyntax-only -x c++ - $(PKG_CONFIG_PATH=$libdir pkg-config --cflags wen) \
      <<< '#include <wen/wen.hpp>' 2>&1 | grep 'error:' || true)
    if [ "$(grep -c . <<< "$errors")" != 1 ] || ! grep -q 'needs C++17' <<< "$errors"; then
      echo "$c -std=c++14 with the header ($kind):"; echo "$errors"; exit 1
    fi
  done
}
consume static "$prefix"
if find "$prefix" -name 'libwen.so*' | grep -q .; then
  echo "a static build installed a shared library"; exit 1
fi

# The same sources as a shared library.
cmake -S "$source" -B "$work/shared" -DBUILD_SHARED_LIBS=ON -DWEN_TESTS=OFF -DWEN_BENCH=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" > /dev/null
cmake --build "$work/shared" -j 4 > /dev/null
cmake --install "$work/shared" --prefix "$work/shared-prefix" > /dev/null
so=$(find "$work/shared-prefix" -name 'libwen.so.*' -type f | head -1)
soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libwen.so.0.63" ] || { echo "SONAME is '$soname'"; exit 1; }
# The loops alone: none of the programs' threads, CPU discovery or polling.
frames=$(nm -D --undefined-only "$so" | awk '{ print $NF }' | grep -E '^(pthread_|sched_|poll)' || true)
[ -z "$frames" ] || { echo "the shared library imports what the programs' frames use:"; echo "$frames"; exit 1; }
exported=$(nm -D --defined-only --demangle "$so" | awk '{ $1 = ""; $2 = ""; print substr($0, 3) }')
others=$(grep -v -E '^wen::' <<< "$exported" || true)
inner=$(grep -E '^wen::(io|encode|decode|tilde)::' <<< "$exported" || true)
if [ -n "$others$inner" ]; then
  echo "the shared library exports more than the API:"; echo "$others$inner" | head -20; exit 1
fi
SANITIZE_FLAGS='' consume shared "$work/shared-prefix"

(cd "$build" && cpack -G DEB -B "$work/deb" > /dev/null)
deb=$(echo "$work"/deb/wen_*.deb)
pydeb=$(find "$work/deb" -name 'python3-wen_*.deb' | head -1)  # where the Python module is built
contents=$(dpkg-deb -c "$deb")
for f in bin/wenfold bin/wenlace bin/wenflat bin/wenloose \
         share/man/man1/wenfold.1.gz share/man/man1/wenlace.1.gz share/man/man1/wenflat.1.gz \
         share/man/man1/wenloose.1.gz share/man/man7/hz.7.gz share/doc/wen/copyright share/doc/wen/changelog.gz; do
  grep -q "/usr/$f\$" <<< "$contents" || { echo "the package lacks /usr/$f"; echo "$contents"; exit 1; }
done
if [ -n "$gconv_dir" ] && [ -f "$build/gconv/WENHZ.so" ]; then
  for f in "$gconv_dir/WENHZ.so" "$gconv_dir/gconv-modules.d/wen-hz.conf"; do
    grep -q "\.$f\$" <<< "$contents" || { echo "the package lacks $f"; echo "$contents"; exit 1; }
  done
  control=$work/control
  dpkg-deb -e "$deb" "$control"
  grep -qx "interest-noawait $gconv_dir" "$control/triggers" || { echo "no trigger on $gconv_dir"; exit 1; }
  grep -q iconvconfig "$control/postinst" && grep -q iconvconfig "$control/postrm" ||
    { echo "postinst and postrm must run iconvconfig"; exit 1; }
fi
depends=$(dpkg-deb -f "$deb" Depends)
grep -qF 'libc6 (>= ' <<< "$depends" || { echo "Depends lacks libc6: $depends"; exit 1; }
# The programs carry the C++ runtime built in (WEN_STATIC_CXX_RUNTIME).
if grep -q 'WEN_STATIC_CXX_RUNTIME:BOOL=OFF' "$build/CMakeCache.txt"; then
  grep -qF 'libstdc++6' <<< "$depends" || { echo "Depends lacks libstdc++6: $depends"; exit 1; }
fi
if [ -n "$pydeb" ]; then
  pycontents=$(dpkg-deb -c "$pydeb")
  for f in 'lib/python3/dist-packages/wen/__init__.py' 'lib/python3/dist-packages/wen/_wen\..*\.so' \
           'share/doc/python3-wen/copyright' 'share/doc/python3-wen/changelog.gz'; do
    grep -q "/usr/$f\$" <<< "$pycontents" || { echo "python3-wen lacks /usr/$f"; echo "$pycontents"; exit 1; }
  done
  pydepends=$(dpkg-deb -f "$pydeb" Depends)
  grep -qF 'python3 (>= ' <<< "$pydepends" && grep -qF 'libstdc++6' <<< "$pydepends" ||
    { echo "python3-wen Depends lacks python3 or libstdc++6: $pydepends"; exit 1; }
fi
if command -v lintian > /dev/null; then
  verdict=$(lintian --allow-root "$deb" $pydeb 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$verdict" ] || { echo "lintian:"; echo "$verdict"; exit 1; }
else
  echo "lintian is not installed (Debian: apt-get install lintian); the package was not checked by it"
  [ -z "${CI:-}" ] || exit 1
fi
dpkg-deb -f "$deb" Package Version Depends

# As root on a machine where the package is not installed: installed for
# real, the library finds the converters through its cache (no GCONV_PATH);
# after a C library upgrade puts back its own cache, a change in the
# converter directory (here a package of one file) brings them back; removed,
# the cache is the library's own again.
cache=$gconv_dir/gconv-modules.cache
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2> /dev/null)" = installed ]; }
if [ -n "$gconv_dir" ] && [ -f "$build/gconv/WENHZ.so" ] && [ -z "${SANITIZE_FLAGS:-}" ] && [ "$(id -u)" = 0 ] &&
   [ -f "$cache" ] && ! installed wen && ! installed python3-wen && ! installed wen-gconv-touch; then
  cp "$cache" "$work/cache.before"
  hz_to_utf8() { env -u GCONV_PATH iconv -f HZ-GB-2312 -t UTF-8 < "$work/hello.hz"; }
  "$prefix/bin/wenfold" < "$source/examples/hello.gb" > "$work/hello.hz"
  iconv -f GB2312 -t UTF-8 < "$source/examples/hello.gb" > "$work/hello.utf8"
  cleanup() {
    dpkg -P wen-gconv-touch > /dev/null 2>&1 || true
    dpkg -P python3-wen > /dev/null 2>&1 || true
    dpkg -P wen > /dev/null 2>&1 || true
  }
  trap 'cleanup; rm -rf "$work"' EXIT
  dpkg -i "$deb" $pydeb > /dev/null
  if [ -n "$pydeb" ]; then
    # The installed module, from outside the build tree, with Debian's Python.
    got=$(cd / && env -u PYTHONPATH /usr/bin/python3 -c 'import wen; print(b"~<!!~>!!~}".decode("hz-big5"), wen.hzplus_to_big5(b"~>!!").text.hex())')
    [ "$got" = "$(printf '\xe4\xb9\x82\xe3\x80\x80 a140')" ] || { echo "the installed Python module read: $got"; exit 1; }
  fi
  hz_to_utf8 | cmp - "$work/hello.utf8"
  env -u GCONV_PATH iconv -l | grep -q 'HZ-BIG5//' || { echo "iconv -l lacks HZ-BIG5"; exit 1; }
  "$source/tests/iconv_cli_test.sh" - /usr/bin  # every character, iconv and git, through the cache
  cp "$work/cache.before" "$cache"  # as an upgrade of the C library leaves it
  if hz_to_utf8 > /dev/null 2>&1; then echo "the library's own cache knows HZ"; exit 1; fi
  mkdir -p "$work/touch/DEBIAN" "$work/touch/$gconv_dir"
  printf 'Package: wen-gconv-touch\nVersion: 1\nArchitecture: all\nMaintainer: test <test@example.org>\nDescription: test\n' \
    > "$work/touch/DEBIAN/control"
  echo test > "$work/touch/$gconv_dir/wen-gconv-touch.txt"
  dpkg-deb --build "$work/touch" "$work/touch.deb" > /dev/null
  dpkg -i "$work/touch.deb" > /dev/null
  hz_to_utf8 | cmp - "$work/hello.utf8" || { echo "the trigger did not make the cache again"; exit 1; }
  dpkg -P wen-gconv-touch > /dev/null
  [ -z "$pydeb" ] || dpkg -P python3-wen > /dev/null
  dpkg -P wen > /dev/null
  cmp "$cache" "$work/cache.before" || { echo "the cache differs after removal"; exit 1; }
  if hz_to_utf8 > /dev/null 2>&1; then echo "HZ is still found after removal"; exit 1; fi
  echo "installed, triggered and removed for real"
fi
echo "package test passed"
