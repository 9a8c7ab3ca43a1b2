#!/usr/bin/env bash
# The browser build's log texts against the native build's: the lines of a
# few refused calls (kana, kanji, numbers and a path in the text), through
# the log callback and the last error text, are the same bytes in Shift-JIS
# and in UTF-8 mode, and so are the lines copied to stderr.
#
# usage: log_web_test.sh NATIVE_QVTOOL WEB_QVTOOL_JS WORK_DIR
# Exits 77 (skipped) when the web build has not been made.
set -euo pipefail

native=$1
web=$2
work=$3

. "$(dirname "$0")/web_env.sh"
web_test_start "$web" "$work"

status=0
for mode in sjis utf8; do
  opts=()
  [ $mode = utf8 ] && opts=(--utf8)
  "$native" log refusals "${opts[@]}" "$work/$mode.native.txt" 2>"$work/$mode.native.err"
  "$node" --no-experimental-fetch "$web" log refusals "${opts[@]}" "$work/$mode.web.txt" \
    2>"$work/$mode.web.err" || { echo "$mode: the web tool failed"; cat "$work/$mode.web.err"; status=1; continue; }
  if [ "$(grep -c . "$work/$mode.native.txt")" -lt 5 ]; then
    echo "$mode: the native tool logged too few lines"
    status=1
  fi
  cmp "$work/$mode.native.txt" "$work/$mode.web.txt" || { echo "$mode: the web log lines differ"; status=1; }
  cmp "$work/$mode.native.err" "$work/$mode.web.err" || { echo "$mode: the web stderr lines differ"; status=1; }
done
# The Shift-JIS lines hold the engine's text as Shift-JIS ("言語は").
if ! iconv -f CP932 -t UTF-8 "$work/sjis.web.txt" | grep -q '^SetLogLanguage: 言語は '; then
  echo "the web log is not in Shift-JIS"
  status=1
fi
[ $status -eq 0 ] && echo "the web log texts are the native bytes"
exit $status
