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
