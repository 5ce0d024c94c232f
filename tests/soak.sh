#!/usr/bin/env bash
# A short soak of this build's program: random valid stories and the demo,
# played by the seeded random player in parallel, with its memory sampled;
# any stderr line, bad exit status, message box or hang fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
findings="$(mktemp -d /tmp/morivel-soak-test-XXXXXX)"
python3 tools/soak 0.3 --jobs 3 --run-minutes 0.5 --seed "${MORIVEL_SOAK_SEED:-1}" \
  --binary "$1" --rss-binary "$1" --findings "$findings" || { echo "kept in $findings"; exit 1; }
rm -rf "$findings"
