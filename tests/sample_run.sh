#!/usr/bin/env bash
# Builds a small sample drive under the build folder and runs voidscan /T on
# it, so a first try touches nothing of the user's. Usage: sample_run.sh [EXE]
set -euo pipefail
exe=${1:-build/voidscan}
drive=$(dirname "$exe")/sample-drive
rm -rf "$drive"
mkdir -p "$drive"/Games/Save "$drive"/Games/Old\ Levels "$drive"/Docs/Letters \
         "$drive"/Docs/Drafts "$drive"/Photos/2019 "$drive"/Photos/2020/Empty \
         "$drive"/tmp "$drive"/.cache
echo "high score" > "$drive"/Games/readme.txt
echo "letter" > "$drive"/Docs/Letters/mum.txt
echo "hidden" > "$drive"/Photos/2019/.thumbnail
printf 'c:\\games\\save\r\n' > "$drive"/nodelete.sub
VOIDSCAN_DRIVE=$drive "$exe" /T
echo
echo "Report written to $drive/empty.sub:"
cat "$drive"/empty.sub 2>/dev/null || echo "(no empty directory found)"
