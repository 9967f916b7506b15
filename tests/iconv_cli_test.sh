#!/usr/bin/env bash
# Programs that no one here wrote read and write HZ and HZ+ through the iconv
# module: the C library's iconv program on every GB 2312 and Big5 character
# against its own GB2312 and BIG5 converters and the filters, its messages,
# -c and exit status; and git, which re-encodes a commit message whose
# encoding header says HZ-GB-2312. The module is the build tree's (through
# GCONV_PATH), or with "-" the one installed (through the library's cache).
#   tests/iconv_cli_test.sh GCONV_DIR|- PROGRAM_DIR
set -euo pipefail
if [ "$1" = - ]; then
  unset GCONV_PATH
else
  GCONV_PATH=$(cd "$1" && pwd)
  export GCONV_PATH
fi
bin=$(cd "$2" && pwd)
wenfold=$bin/wenfold
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# Every pair of the charset that the library's converter takes, 16 to a line.
every_character() {  # CHARSET FIRST_LEAD LAST_LEAD TRAILS...
  local charset=$1 first=$2 last=$3
  shift 3
  LC_ALL=C awk -v first="$first" -v last="$last" -v trails="$*" 'BEGIN {
    n = split(trails, t, " ")
    for (lead = first; lead <= last; ++lead)
      for (i = 1; i <= n; ++i) {
        printf "%c%c", lead, t[i]
        if (++k % 16 == 0) printf "\n"
      }
  }' | iconv -c -f "$charset" -t "$charset" || true
  echo
}
check_charset() {  # NAME CHARSET ENCODER DECODER FIRST_LEAD LAST_LEAD TRAILS...
  local name=$1 charset=$2 encoder=$bin/$3 decoder=$bin/$4
  shift 4
  every_character "$charset" "$@" > "$work/all.8bit"
  [ "$(wc -c < "$work/all.8bit")" -gt 10000 ] || fail "too few $charset characters"
  iconv -f "$charset" -t UTF-8 < "$work/all.8bit" > "$work/all.utf8"
  "$encoder" < "$work/all.8bit" > "$work/all.tilde"
  iconv -f "$name" -t UTF-8 < "$work/all.tilde" | cmp - "$work/all.utf8" || fail "$name read otherwise than $charset"
  "$decoder" < "$work/all.tilde" | iconv -f "$charset" -t UTF-8 | cmp - "$work/all.utf8" ||
    fail "$name read otherwise than the decoder and $charset"
  iconv -f UTF-8 -t "$charset" < "$work/all.utf8" | "$encoder" > "$work/want.tilde"
  iconv -f UTF-8 -t "$name" < "$work/all.utf8" | cmp - "$work/want.tilde" || fail "$name written otherwise than the encoder"
}
gb_trails=$(seq 161 254)
big5_trails="$(seq 64 126) $(seq 161 254)"
# shellcheck disable=SC2086
check_charset HZ-GB-2312 EUC-CN wenfold wenflat 161 247 $gb_trails
# shellcheck disable=SC2086
check_charset HZ-BIG5 BIG5 wenlace wenloose 161 254 $big5_trails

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
[ "$(printf 'ab~{<:~x~}c' | iconv -c -f HZ-GB-2312 -t UTF-8)" = "ab$(printf '\xe5\xb7\xb1')xc" ] || fail "iconv -c"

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
