# Shell helpers of the program tests that watch quorvale-lite's window; sourced by the *_run.sh
# scripts, which set $log (the program's output), $prog (its pid) and $wid (its window).
# Their Xvfb runs with -noreset: a server that resets when its last client leaves turns away a
# program that connects in that moment.

# Skips the test (exit 77) when a command it needs is not installed.
need() {
  for c in "$@"; do command -v "$c" >/dev/null 2>&1 || { echo "SKIP: $c is not installed"; exit 77; }; done
}

# Stops the program and waits for its window to be gone.
stop_program() {
  [ -n "${prog:-}" ] || return 0
  kill "$prog" 2>/dev/null
  wait "$prog" 2>/dev/null
  local i
  for i in $(seq 50); do
    [ -z "$(xdotool search --classname quorvale-lite 2>/dev/null)" ] && return 0
    sleep 0.2
  done
}

fail() {
  stop_program
  tail -n 25 "$log"
  echo "FAIL: $*"
  exit 1
}

# Waits up to $1 seconds for the program's window to carry a title; $wid is it.
wait_window() {
  wid=
  local i w
  for i in $(seq $(($1 * 2))); do
    for w in $(xdotool search --classname quorvale-lite 2>/dev/null); do
      wid=$w
      case "$(title)" in "Quorvale Lite"*) return 0 ;; esac
    done
    kill -0 "$prog" 2>/dev/null || break
    sleep 0.5
  done
  return 1
}

# The window's _NET_WM_NAME, read in a UTF-8 locale.
title() {
  LC_ALL=C.UTF-8 xprop -notype -id "$wid" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

# Waits up to $2 seconds for a title matching the glob $1; prints it.
wait_title_glob() {
  local end=$((SECONDS + $2)) t=
  while [ "$SECONDS" -le "$end" ]; do
    t=$(title)
    # shellcheck disable=SC2254
    case "$t" in $1) echo "title: $t"; return 0 ;; esac
    sleep 0.2
  done
  echo "last title: $t"
  return 1
}

# $1 with the glob's special characters escaped.
glob_quote() { printf '%s' "$1" | sed 's/[][*?\\]/\\&/g'; }

# Waits up to $2 seconds for the title "Quorvale Lite <version> - $1".
wait_title() { wait_title_glob "Quorvale Lite * - $(glob_quote "$1")" "$2"; }

# Waits up to $2 seconds for a title holding $1.
wait_title_holding() { wait_title_glob "*$(glob_quote "$1")*" "$2"; }
