#!/usr/bin/env bash
# The source folders import one another only downward (see tools/layers.py).
set -euo pipefail
cd "$(dirname "$0")/.."
python3 tools/layers.py src
