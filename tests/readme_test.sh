#!/usr/bin/env bash
# The README shows the example programs whole, as its C++ blocks, in order:
# examples/library.cpp, then examples/unicode.cpp. The programs the package
# test builds and runs are the ones a reader copies.
#   tests/readme_test.sh SOURCE_DIR
set -euo pipefail
source=$1
block() {  # N: the Nth C++ block of the README
  awk -v want="$1" '/^```cpp$/ { n++; on = n == want; next } /^```$/ { on = 0 } on' "$source/README.md"
}
n=1
for example in library.cpp unicode.cpp; do
  shown=$(block $n)
  if [ "$shown" != "$(cat "$source/examples/$example")" ]; then
    echo "the README's C++ block $n differs from examples/$example:"
    diff <(echo "$shown") "$source/examples/$example" || true
    exit 1
  fi
  n=$((n + 1))
done
[ -z "$(block $n)" ] || { echo "the README has a C++ block that is no example"; exit 1; }

# CI runs the README's test command, found by what it says: a shell block
# added above it changes nothing.
[ "$(bash "$source/.ci/run" --command "$source/README.md")" = "tests/run" ] ||
  { echo ".ci/run does not find tests/run in the README"; exit 1; }
moved=$(mktemp)
trap 'rm -f "$moved"' EXIT
{ printf '# x\n\n```sh\necho another block first\n```\n\n'; cat "$source/README.md"; } > "$moved"
[ "$(bash "$source/.ci/run" --command "$moved")" = "tests/run" ] ||
  { echo ".ci/run takes another block when one is added above the test command"; exit 1; }
