#!/usr/bin/env bash
# qvtool net and qvtool http against real servers on 127.0.0.1: the tool's
# own echo server in both modes, and a small HTTP server of the test's own.
set -euo pipefail
qvtool=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts "qvtool net echo 0 ..." and sets echo_port.
start_echo() {
  "$qvtool" net echo 0 "$@" > "$work/echo.out" &
  pids+=($!)
  echo_pid=$!
  for _ in $(seq 100); do
    # Only a whole line counts.
    echo_port=$(sed -n 's/^listening on \([0-9][0-9]*\)$/\1/p' "$work/echo.out")
    [ -n "$echo_port" ] && [ "$(tail -c1 "$work/echo.out" | od -An -c | tr -d ' ')" = '\n' ] && return 0
    sleep 0.05
  done
  echo "echo server did not start" >&2
  exit 1
}

for mode in --framed --raw; do
  start_echo "$mode" --count 2
  head -c 200000 /dev/urandom > "$work/in.bin"
  "$qvtool" net send 127.0.0.1 "$echo_port" "$mode" < "$work/in.bin" > "$work/back.bin"
  cmp "$work/in.bin" "$work/back.bin"
  printf 'hello' | "$qvtool" net send localhost "$echo_port" "$mode" > "$work/hello.out"
  [ "$(cat "$work/hello.out")" = "hello" ]
  timeout 10 tail --pid="$echo_pid" -f /dev/null  # the echo ends after its two connections
  wait "$echo_pid"
done

# The HTTP server: files from a folder, POST answered with what was sent.
mkdir -p "$work/site"
head -c 1000000 /dev/urandom > "$work/site/big.bin"
: > "$work/site/empty.bin"
cat > "$work/server.py" <<'PY'
import http.server, socketserver, sys, os
os.chdir(sys.argv[1])
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_POST(self):
        n = int(self.headers.get('Content-Length', 0))
        data = self.rfile.read(n)
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
with socketserver.TCPServer(('127.0.0.1', 0), H) as s:
    print(s.server_address[1], flush=True)
    s.serve_forever()
PY
python3 "$work/server.py" "$work/site" > "$work/http.port" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  port=$(head -n1 "$work/http.port")
  [ -n "$port" ] && break
  sleep 0.05
done
url=http://127.0.0.1:$port

"$qvtool" http get "$url/big.bin" -o "$work/got.bin" | tee "$work/get.txt"
cmp "$work/site/big.bin" "$work/got.bin"
grep -q '^length: 1000000$' "$work/get.txt"
grep -q '^bytes: 1000000$' "$work/get.txt"
"$qvtool" http get "$url/empty.bin" -o "$work/empty.bin" | grep -q '^bytes: 0$'
[ -f "$work/empty.bin" ] && [ ! -s "$work/empty.bin" ]
"$qvtool" http head "$url/big.bin" | grep -q '^length: 1000000$'
"$qvtool" http post "$url/echo" --data @"$work/site/big.bin" -o "$work/posted.bin" >/dev/null
cmp "$work/site/big.bin" "$work/posted.bin"
# A query string reaches the server as a query (the server serves the path).
"$qvtool" http get "$url/big.bin?v=1&w=2" -o "$work/query.bin" >/dev/null
cmp "$work/site/big.bin" "$work/query.bin"
# A redirect (the server's 301 from a folder to its name with "/"): reported
# without --follow, followed with it.
mkdir -p "$work/site/sub"
printf 'inside' > "$work/site/sub/index.html"
if "$qvtool" http get "$url/sub" -o "$work/sub.html" 2> "$work/err.txt"; then
  echo "a redirect was taken as success" >&2
  exit 1
fi
grep -q 'detail 6' "$work/err.txt"
grep -q "^location: $url/sub/\$" "$work/err.txt"
"$qvtool" http get "$url/sub" -o "$work/sub.html" --follow | grep -q "^location: $url/sub/\$"
[ "$(cat "$work/sub.html")" = "inside" ]
# A missing file: exit 1 with the detail.
if "$qvtool" http get "$url/missing" -o "$work/missing.bin" 2> "$work/err.txt"; then
  echo "a 404 was taken as success" >&2
  exit 1
fi
grep -q 'detail 1' "$work/err.txt"
[ ! -e "$work/missing.bin" ] && [ ! -e "$work/missing.bin.part" ]
echo "qvtool net/http: ok"
