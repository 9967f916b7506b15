#!/usr/bin/env bash
# Renders each manual page with groff, all warnings on; any warning fails.
#   tests/man_test.sh PAGE...
set -u
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
done
exit $status
