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

# Waits up to $2 seconds for the file $3 (default $log) to hold $1, while the program runs.
wait_log() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -le "$end" ]; do
    grep -qF -- "$1" "${3:-$log}" && return 0
    # Gone since the look: what it wrote before it ended is read once more.
    kill -0 "$prog" 2>/dev/null || { grep -qF -- "$1" "${3:-$log}"; return; }
    sleep 0.1
  done
  return 1
}

# METHOD PATH [BODY]: the debug server's whole answer on $port (status line, headers, a blank
# line, the body), carriage returns removed.
http_answer() {
  local body=${3:-}
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$1" "$2" "$port" "${#body}" "$body" >&3
  tr -d '\r' <&3
  exec 3<&-
}

# The disc image $1 holds the file KEPT.BAS (10 PRINT "KEPT", saved by a test's script).
holds_kept() { grep -aq 'KEPT    BAS' "$1" && grep -aq '"KEPT"' "$1"; }

# Starts an Xvfb of the test's own on a free display number: $xvfb is its pid, DISPLAY names it.
start_xvfb() {
  local n=$((100 + RANDOM % 800)) i
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -noreset -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.txt" 2>&1 &
  xvfb=$!
  for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
}
