#!/usr/bin/env bash
# Installs what is missing, builds, and starts vlBrowser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh"
build_dir=${BUILD_DIR:-$root/build}
exec "$build_dir/bin/vlBrowser"
