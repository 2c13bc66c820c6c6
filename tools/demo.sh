#!/usr/bin/env bash
# Demo until the viewer window exists: shows what the built programs can do.
set -euo pipefail
build=${1:-build/release}
echo "Tavik Viewer demo: the link core is built and tested; run ./run test to see it work."
ls "$build"/tools 2>/dev/null || true
