#!/usr/bin/env bash
# The README's shell blocks that run here, in order, in one shell, in a copy
# of the tree with a HOME of their own and a user's PATH: the first command
# builds, the install goes to that HOME's ~/.local with the README's lines,
# the example programs build against it. ```shell blocks show lines on files
# of one's own, and the test command is the run that calls this one: both
# are left out. Then what an install into ~/.local gives with those lines
# alone, and the tree as it was (git status --porcelain empty).
#   tests/readme_run.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/home"
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done | xargs -0 cp --parents -t "$work/tree")
git -C "$work/tree" init -q
git -C "$work/tree" add -A
git -C "$work/tree" -c user.name=readme -c user.email=readme@localhost commit -q -m copy

{
  awk '/^```sh$/ { on = 1; next } /^```$/ { on = 0; next } on && !/^tests\/run( |$)/' "$source/README.md"
  cat <<'CHECKS'
# What an install into ~/.local gives with the lines above alone.
for p in wenfold wenlace wenflat wenloose; do
  [ "$(command -v $p)" = "$HOME/.local/bin/$p" ]
  case $(man -w $p) in "$HOME"/.local/share/man/man1/$p.1*) ;; *) echo "man -w $p: $(man -w $p)"; exit 1 ;; esac
done
case $(man -w 7 hz) in "$HOME"/.local/share/man/man7/hz.7*) ;; *) echo "man -w 7 hz: $(man -w 7 hz)"; exit 1 ;; esac
(cd / && /usr/bin/python3 -c '
import os, wen
assert wen.__file__.startswith(os.path.expanduser("~/.local/lib/")), wen.__file__
assert b"~>&d\x27G~}".decode("hz-big5") == "\u4e2d\u6587"')
[ "$(wenlace < examples/hello.big5 | iconv -f HZ-BIG5 -t UTF-8)" = "$(iconv -f BIG5 -t UTF-8 < examples/hello.big5)" ]
case $GCONV_PATH in "$HOME"/.local/*) ;; *) echo "GCONV_PATH=$GCONV_PATH"; exit 1 ;; esac
status=$(git status --porcelain)
[ -z "$status" ] || { echo "the README's commands left this in the tree:"; echo "$status"; exit 1; }
echo "the README's shell blocks ran; the tree is as it was"
CHECKS
} > "$work/blocks.sh"

cd "$work/tree"
env -i HOME="$work/home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  TMPDIR="${TMPDIR:-/tmp}" bash -euo pipefail -x "$work/blocks.sh"
