#!/usr/bin/env bash
# Programs that no one here wrote read and write HZ through the iconv module
# of the build tree: the C library's iconv program (its messages, -c and exit
# status), and git, which re-encodes a commit message whose encoding header
# says HZ-GB-2312.
#   tests/iconv_cli_test.sh GCONV_DIR WENFOLD
set -euo pipefail
GCONV_PATH=$(cd "$1" && pwd)
export GCONV_PATH
wenfold=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# 己所不欲 in GB 2312, as HZ, and in UTF-8.
printf 'A \xbc\xba\xcb\xf9\xb2\xbb\xd3\xfb ~\n' > "$work/text.gb"
"$wenfold" < "$work/text.gb" > "$work/text.hz"
utf8=$(printf 'A \xe5\xb7\xb1\xe6\x89\x80\xe4\xb8\x8d\xe6\xac\xb2 ~')
[ "$(iconv -f HZ-GB-2312 -t UTF-8 < "$work/text.hz")" = "$utf8" ] || fail "iconv -f HZ-GB-2312 read it wrong"
[ "$(printf '%s\n' "$utf8" | iconv -f UTF-8 -t HZ)" = "$(cat "$work/text.hz")" ] || fail "iconv -t HZ wrote it wrong"
[ "$(iconv -f HZ -t HZ-BIG5 < "$work/text.hz" | iconv -f HZPLUS -t UTF-8)" = "$utf8" ] || fail "HZ to HZ+ and back"

# A fault: the position in the message and status 1; with -c skipped, status 0.
set +e
out=$(printf 'ab~{<:~x~}' | iconv -f HZ-GB-2312 -t UTF-8 2> "$work/err")
status=$?
set -e
[ $status = 1 ] || fail "a fault gave status $status"
grep -q 'position 6' "$work/err" || fail "the message names no position 6: $(cat "$work/err")"
[ "$out" = "ab$(printf '\xe5\xb7\xb1')" ] || fail "the text before the fault: $out"
[ "$(printf 'ab~{<:~x~}c' | iconv -c -f HZ-GB-2312 -t UTF-8)" = "ab$(printf '\xe5\xb7\xb1')c" ] || fail "iconv -c"

if ! command -v git > /dev/null; then
  echo "git is not installed (Debian: apt-get install git); its check was skipped"
  [ -z "${CI:-}" ] || exit 1
  exit 0
fi
export GIT_CONFIG_NOSYSTEM=1 HOME=$work
git init -q "$work/repo"
cd "$work/repo"
git config user.name test
git config user.email test@example.org
git config i18n.commitEncoding HZ-GB-2312
git commit -q --allow-empty -F "$work/text.hz"
git cat-file commit HEAD | grep -q '^encoding HZ-GB-2312$' || fail "git wrote no encoding header"
[ "$(git log -1 --encoding=UTF-8 --format=%s)" = "$utf8" ] || fail "git log read: $(git log -1 --encoding=UTF-8 --format=%s)"
echo "iconv and git read and write HZ"
