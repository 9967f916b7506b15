#!/usr/bin/env bash
# The README shows examples/library.cpp whole, as its one C++ block: the
# program the package test builds and runs is the one a reader copies.
#   tests/readme_test.sh SOURCE_DIR
set -euo pipefail
source=$1
shown=$(awk '/^```cpp$/ { on = 1; next } /^```$/ { on = 0 } on' "$source/README.md")
if [ "$shown" != "$(cat "$source/examples/library.cpp")" ]; then
  echo "the README's C++ block differs from examples/library.cpp:"
  diff <(echo "$shown") "$source/examples/library.cpp" || true
  exit 1
fi
