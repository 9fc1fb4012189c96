#!/usr/bin/env bash
# glimro.exe on the console, under wine in a terminal (tmux): wine draws the
# Windows console into the terminal it runs in and reads the terminal's keys
# as the console's key events. Two runs on the rejection path:
#   - a line typed, edited with Left and overwritten, ended with Enter;
#   - Ctrl-C at the prompt: "*Break*", the key wait, any key ends it.
# Each must end with status 1 and leave an empty KEEN1.EXE behind.
#
# Wine does not tell the console where the terminal's cursor stood when the
# program started, so where the output starts is not checked here.
#
#   ci/windows-console.sh path/to/glimro.exe    (WINEPREFIX set up already)
set -euo pipefail

exe="$(realpath "$1")"
work="$(mktemp -d)"
# A tmux server of this script's own for each run, so that one shutting
# down never meets the next starting.
runs=0
socket() { echo "glimro-console-$$-$runs"; }
tmux_() { tmux -L "$(socket)" "$@"; }
cleanup() {
  while [ "$runs" -gt 0 ]; do
    tmux_ kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$(socket)"
    runs=$((runs - 1))
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "windows console: FAILED: $1" >&2
  echo "--- the terminal:" >&2
  tmux_ capture-pane -p -t glimro >&2 || true
  failures=$((failures + 1))
}

# Searched as a here-string, not through a pipe: grep -q stops reading at
# its first match, and under pipefail the writer's SIGPIPE would count.
screen() { tmux_ capture-pane -p -t glimro; }

# Waits up to 30 s for the terminal to show the text (a fixed string; with
# -x, a whole row, whose trailing blanks the terminal does not keep).
wait_for() {
  local how=-qF
  if [ "$1" = -x ]; then
    how=-qxF
    shift
  fi
  for _ in $(seq 300); do
    if grep "$how" -- "$1" <<<"$(screen)"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Starts glimro.exe in a fresh game directory, in a terminal of 80 by 25.
start() {
  rm -rf "$work/game"
  mkdir -p "$work/game"
  [ "$runs" -eq 0 ] || tmux_ kill-server 2>/dev/null || true
  runs=$((runs + 1))
  tmux_ -f /dev/null new-session -d -s glimro -x 80 -y 25 \
    "cd '$work/game' && wine '$exe'; echo \"status=\$?\"; sleep 600"
  wait_for -x "?" || fail "no prompt"
}

ended_rejected() {
  wait_for "status=1" || fail "$1: not ended with status 1"
  if [ ! -f "$work/game/KEEN1.EXE" ] || [ -s "$work/game/KEEN1.EXE" ]; then fail "$1: no empty KEEN1.EXE"; fi
}

# A line typed and edited: "abc", Left twice, X over the b.
start
grep -qxF "I canot recognize this executable!" <<<"$(screen)" || fail "first advice line"
grep -qxF "Possibly you need to PK decompress it?" <<<"$(screen)" || fail "second advice line"
tmux_ send-keys -t glimro abc
wait_for "? abc" || fail "typed text not echoed"
tmux_ send-keys -t glimro Left Left X
wait_for "? aXc" || fail "Left and overwrite"
tmux_ send-keys -t glimro Enter
ended_rejected "Enter"
grep -q "Hit any key" <<<"$(screen)" && fail "a key wait after Enter"

# Ctrl-C at the prompt, then any key for the key wait.
start
tmux_ send-keys -t glimro hello
wait_for "? hello" || fail "typed text not echoed"
tmux_ send-keys -t glimro C-c
wait_for "? hello*Break*" || fail "no *Break* after the text"
wait_for "Hit any key to return to system" || fail "no key wait"
grep -q "status=" <<<"$(screen)" && fail "ended before a key was pressed"
# Keys typed before the wait reads one are discarded: press until it ends.
for _ in $(seq 10); do
  tmux_ send-keys -t glimro q
  sleep 1
  grep -q "status=" <<<"$(screen)" && break
done
ended_rejected "the key wait"

if [ "$failures" -ne 0 ]; then
  echo "windows console: $failures check(s) failed" >&2
  exit 1
fi
echo "windows console: the prompt, the line editor, Ctrl-C and the key wait work in a terminal"
