#!/usr/bin/env bash
# The command-line demo (./run demo --cli): starts the DVR simulator on loopback and
# shows tavik-cli working against it, step by step.
set -euo pipefail
build=${1:-build/release}
sim="$build/tools/dvr-sim/tavik-dvr-sim"
cli="$build/tools/cli/tavik-cli"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-demo.XXXXXX")
mac=02545A4B0001

cleanup() {
    [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    true
}
trap cleanup EXIT

step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; "$@" || echo "(exit code $?)"; }

"$sim" --port 0 --log "$work/frames.jsonl" --ip-server --mac "$mac" --talk-wav "$work/talk-back.wav" \
    >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
    grep -q '^listening on ' "$work/sim.out" 2>/dev/null && break
    sleep 0.05
done
addr=$(sed -n 's/^listening on //p' "$work/sim.out" | head -n 1)
if [ -z "$addr" ]; then
    echo "The simulator did not start:" >&2
    cat "$work/sim.err" >&2
    exit 1
fi
echo "DVR simulator listening on $addr (files in $work)"

step "$cli" find --server 127.0.0.1 --mac "$mac"
step "$cli" probe "$addr"
step "$cli" ptz "$addr" right --hold 800
step "$cli" select "$addr" 2
step "$cli" snapshot "$addr" --channel 1 --out "$work"
step "$cli" watch "$addr" --channel 1 --seconds 3
step "$cli" record "$addr" --channel 1 --seconds 3 --out "$work" --listen
step "$cli" listen "$addr" --seconds 3 --wav "$work/listen.wav" --audio-out "${TAVIK_AUDIO_OUT:-default}"
step "$cli" talk "$addr" --wav "$work/listen.wav"
step "$cli" dvr add Demo --ip 127.0.0.1 --port "${addr##*:}" --home "$work/home"
step "$cli" dvr list --home "$work/home"

echo
echo "Frames the simulator received (last 5 of $(wc -l <"$work/frames.jsonl"), payloads shortened):"
tail -n 5 "$work/frames.jsonl" | sed -E 's/("payload":"[0-9a-f]{0,32})[0-9a-f]+"/\1..."/'
echo
echo "Snapshot, recordings and logs are in $work"
