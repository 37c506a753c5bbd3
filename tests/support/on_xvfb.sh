#!/usr/bin/env bash
# Runs a command with DISPLAY set to an X server of its own (Xvfb), which ends with the command:
#   on_xvfb.sh WIDTHxHEIGHTxDEPTH command [argument...]
# The server takes a free display number itself and writes it once it accepts clients (-displayfd), so
# that runs side by side never pick the same number.
set -euo pipefail
screen=$1
shift
folder=$(mktemp -d)
server=
end() {
    [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$folder"
}
trap end EXIT
mkfifo "$folder/display"
# -noreset: the server does not reset when its last client goes, so that a client connecting then is not refused.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$folder/display" >/dev/null 2>&1 &
server=$!
if ! read -r number <"$folder/display"; then
    echo "Xvfb did not start" >&2
    exit 1
fi
DISPLAY=:$number "$@"
