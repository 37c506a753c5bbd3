#!/usr/bin/env bash
# Installs what is missing, builds, and starts vlBrowser against a simulated call centre on 127.0.0.1
# (tools/demo/democentre.py). Its data lives under .demo/home; the user's own data is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh"
build_dir=${BUILD_DIR:-$root/build}
exec python3 "$root/tools/demo/democentre.py" --program "$build_dir/bin/vlBrowser" "$@"
