#!/bin/bash
# Records the reference pictures of the screens here with tmux, an independent terminal: each
# NAME.screen is drawn in an 80×24 pane and the pane is captured, wrapped rows joined, as NAME.tmux.
# Run it from this folder when a screen changes; the tests compare our screen model's readings
# with the readings of these pictures.
set -euo pipefail
for screen in *.screen; do
  name=${screen%.screen}
  tmux kill-session -t screens 2>/dev/null || true
  tmux new-session -d -s screens -x 80 -y 24 "cat '$PWD/$screen'; sleep 30"
  sleep 0.5
  tmux capture-pane -p -J -t screens | sed -e 's/[[:space:]]*$//' > "$name.tmux"
  tmux kill-session -t screens
done
