#!/bin/sh
# Runs a test peer for a Windows test program under wine: PIDFILE PROGRAM ARGUMENTS...
# Paths come as Windows paths (C:\..., Z:/...) and are turned into the machine's own through wine's drive
# links; the peer's process id goes to PIDFILE so that the test can end it; a last line tells that it ended.
# A peer whose test died is ended after 600 s, the tests' own time limit.
# Wine passes a Unix program only its standard input and output; errors go with the output.
exec 2>&1
# Wine hands over the Windows search path.
PATH=/usr/local/bin:/usr/bin:/bin
export PATH
prefix=${WINEPREFIX:-$HOME/.wine}
unix_path() {
    case $1 in
    [A-Za-z]:[\\/]*)
        drive=$(printf '%s' "$1" | cut -c1 | tr 'A-Z' 'a-z')
        printf '%s/dosdevices/%s:%s' "$prefix" "$drive" "$(printf '%s' "$1" | cut -c3- | tr '\\' '/')"
        ;;
    *) printf '%s' "$1" ;;
    esac
}
count=$#
for argument; do
    set -- "$@" "$(unix_path "$argument")"
done
shift "$count"
pidfile=$1
shift
timeout 600 "$@" &
echo $! >"$pidfile.new" && mv "$pidfile.new" "$pidfile"
wait $!
echo '{"event": "exited"}'
