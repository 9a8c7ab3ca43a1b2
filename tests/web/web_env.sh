# Sourced by the web tests. web_test_start WEB_JS WORK_DIR: skips the test
# (exit 77) while the web build or node is missing, sets $node, and leaves
# WORK_DIR empty.
web_test_start() {
  if [ ! -f "$1" ]; then
    echo "skipped: $1 not built (scripts/build web)"
    exit 77
  fi
  node=$(command -v node || command -v nodejs || true)
  if [ -z "$node" ]; then
    echo "skipped: no node to run $1"
    exit 77
  fi
  rm -rf "$2"
  mkdir -p "$2"
}

# web_page_test_start PAGE WORK_DIR: as web_test_start, and skips also
# without Chromium or the page tests' driver (tests/web/page/node_modules).
web_page_test_start() {
  web_test_start "$1" "$2"
  local page_dir
  page_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/page
  if [ ! -x "${QV_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$page_dir/node_modules/puppeteer-core" ]; then
    echo "skipped: no Chromium or no page driver (scripts/setup)"
    exit 77
  fi
}
