#!/usr/bin/env bash
# glimro.exe on the console, under wine in a terminal (tmux): wine draws the
# Windows console into the terminal it runs in and reads the terminal's keys
# as the console's key events. Under wine a program started from a Unix
# shell is alone on its console, as one started with a double-click is on
# Windows; the runs that stand for a command prompt start it from wine's
# cmd. The runs:
#   - from cmd, a line typed, edited with Left and overwritten, ended with
#     Enter: it ends by itself, with nothing after the line;
#   - from cmd, the work path: it ends by itself and shows nothing;
#   - alone, Ctrl-C at the prompt with a key typed right after it:
#     "*Break*", the key wait, which that key does not end; after a key, the
#     line that KEEN1.EXE was created empty and a second wait;
#   - alone, the work path: the line that both files were written, the wait;
#   - the checks of win32_console_check, on a console of its own whose
#     buffer holds history (when its path is given).
# Each rejection ends with status 1 and leaves an empty KEEN1.EXE behind.
#
# Wine does not tell the console where the terminal's cursor stood when the
# program started, so where the output starts is not checked here.
#
#   ci/windows-console.sh path/to/glimro.exe [path/to/win32_console_check.exe]
#   (WINEPREFIX set up already)
set -euo pipefail

exe="$(realpath "$1")"
exe_windows="$(winepath -w "$exe")"
check="${2:+$(realpath "$2")}"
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

# Starts glimro.exe in a fresh game directory, in a terminal of 80 by 25:
# `alone` from the shell, `cmd` from wine's cmd; `game` with a KEEN1.EXE
# that is accepted, `none` without one.
start() {
  rm -rf "$work/game"
  mkdir -p "$work/game"
  [ "$2" = game ] && head -c 100644 /dev/zero >"$work/game/KEEN1.EXE"
  [ "$runs" -eq 0 ] || tmux_ kill-server 2>/dev/null || true
  runs=$((runs + 1))
  local command="wine '$exe'"
  [ "$1" = cmd ] && command="wine cmd /c '$exe_windows'"
  tmux_ -f /dev/null new-session -d -s glimro -x 80 -y 25 \
    "cd '$work/game' && $command; echo \"status=\$?\"; sleep 600"
  if [ "$2" = none ]; then wait_for -x "?" || fail "no prompt"; fi
}

ended_rejected() {
  wait_for "status=1" || fail "$1: not ended with status 1"
  if [ ! -f "$work/game/KEEN1.EXE" ] || [ -s "$work/game/KEEN1.EXE" ]; then fail "$1: no empty KEEN1.EXE"; fi
}

# Presses a key until the program ends: keys typed before a wait reads one
# are discarded.
press_until_ended() {
  for _ in $(seq 10); do
    tmux_ send-keys -t glimro q
    sleep 1
    grep -q "status=" <<<"$(screen)" && return 0
  done
  return 1
}

# From a command prompt: a line typed and edited: "abc", Left twice, X over
# the b.
start cmd none
grep -qxF "I canot recognize this executable!" <<<"$(screen)" || fail "first advice line"
grep -qxF "Possibly you need to PK decompress it?" <<<"$(screen)" || fail "second advice line"
tmux_ send-keys -t glimro abc
wait_for "? abc" || fail "typed text not echoed"
tmux_ send-keys -t glimro Left Left X
wait_for "? aXc" || fail "Left and overwrite"
tmux_ send-keys -t glimro Enter
ended_rejected "Enter"
grep -q "Hit any key" <<<"$(screen)" && fail "a key wait after Enter"
grep -q "created empty" <<<"$(screen)" && fail "the files told with a command prompt"

# From a command prompt, the work path: nothing shown, status 0.
start cmd game
wait_for "status=0" || fail "work path from cmd: not ended with status 0"
[ "$(stat -c %s "$work/game/TILES.TLI" 2>/dev/null)" = 8192 ] || fail "work path from cmd: no TILES.TLI"
grep -qE "written|Hit any key" <<<"$(screen)" && fail "work path from cmd: something shown"

# Alone: Ctrl-C at the prompt, a key typed right after it. In a terminal
# wine makes Ctrl-C a signal apart from the keys and hands it to the
# program after the key that followed it, which is then typed into the line
# before "*Break*"; which of the two comes first is wine's.
start alone none
tmux_ send-keys -t glimro hello
wait_for "? hello" || fail "typed text not echoed"
tmux_ send-keys -t glimro C-c z
grep -qE '^\? helloz?\*Break\*$' <<<"$(wait_for "*Break*"; screen)" || fail "no *Break* after the text"
wait_for "Hit any key to return to system" || fail "no key wait"
sleep 1
grep -q "status=" <<<"$(screen)" && fail "the key typed after Ctrl-C ended the key wait"
tmux_ send-keys -t glimro q
wait_for -x "KEEN1.EXE created empty." || fail "alone: not told that KEEN1.EXE was created empty"
[ "$(grep -c "Hit any key to return to system" <<<"$(screen)")" = 2 ] || fail "alone: no second key wait"
grep -q "status=" <<<"$(screen)" && fail "alone: ended before the second key"
press_until_ended || true
ended_rejected "the key waits"

# Alone, the work path: what was written, then a key.
start alone game
wait_for -x "TILES.TLI and PAT.TXT written." || fail "alone: the files written not told"
wait_for "Hit any key to return to system" || fail "alone: no key wait after the work path"
grep -q "status=" <<<"$(screen)" && fail "alone: the work path ended before a key"
press_until_ended || fail "alone: the work path's wait not ended by a key"
wait_for "status=0" || fail "alone: the work path not ended with status 0"
[ "$(stat -c %s "$work/game/PAT.TXT" 2>/dev/null)" = 68 ] || fail "alone: no PAT.TXT"

# The console's scroll-back, and another process on the console, checked
# from inside the console by a program of its own.
if [ -n "$check" ]; then
  rm -rf "$work/checks" && mkdir -p "$work/checks"
  [ "$runs" -eq 0 ] || tmux_ kill-server 2>/dev/null || true
  runs=$((runs + 1))
  tmux_ -f /dev/null new-session -d -s glimro -x 80 -y 25 \
    "wine '$check' '$exe_windows' '$(winepath -w "$work/checks")' >'$work/checks.log' 2>&1; echo \"status=\$?\"; sleep 600"
  wait_for "status=" || fail "win32_console_check did not end"
  grep -q "status=0" <<<"$(screen)" || fail "win32_console_check: $(grep FAILED "$work/checks.log" | tr '\n' ' ')"
fi

if [ "$failures" -ne 0 ]; then
  echo "windows console: $failures check(s) failed" >&2
  exit 1
fi
echo "windows console: the prompt, the line editor, Ctrl-C, the key waits, the end alone on a console and the scroll-back work in a terminal"
