#!/usr/bin/env bash
# Takes text captures of the program for the README: the main menu, and the list by title
# of a generated collection, from the built program in a private detached
# 80 x 25 tmux session. Each capture replaces the text between its markers in the README
# ("<!-- capture NAME -->" ... "<!-- end capture -->").
#   tools/captures.sh BUILD_DIR README
set -euo pipefail
build=$(cd "$1" && pwd)
readme=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tapedex-captures.XXXXXX")
socket=tapedex-captures-$$
printf 'set -s escape-time 10\nset -g status off\nset -g remain-on-exit on\n' >"$work/tmux.conf"
t() { tmux -L "$socket" -f "$work/tmux.conf" "$@"; }
cleanup() {
  t kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until the screen shows `text`.
wait_for() {
  for _ in $(seq 200); do
    t capture-pane -p -t main | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "captures: \"$1\" never appeared; the screen was:" >&2
  t capture-pane -p -t main >&2
  exit 1
}

# Puts the screen as it is now between the markers of capture `name`.
capture() {
  local name=$1 screen=$work/$1.txt
  sleep 0.3  # let the last redraw land
  t capture-pane -p -t main >"$screen"
  awk -v name="$name" -v screen="$screen" '
    $0 == "<!-- capture " name " -->" {
      print; print "```text"
      while ((getline line < screen) > 0) print line
      print "```"; skipping = 1; next
    }
    skipping && $0 == "<!-- end capture -->" { skipping = 0 }
    !skipping { print }
  ' "$readme" >"$work/readme" && cat "$work/readme" >"$readme"
}

"$build/tools/tapedex-gen" "$work/videos" --videos 60 --seed 1 >/dev/null
t new-session -d -s main -x 80 -y 25 -c "$work/videos" -e LANG=C.UTF-8 -e LC_ALL= \
  "$build/app/tapedex"

wait_for "VERSION"
capture main-menu
t send-keys -t main Enter
wait_for "SHOW VIDEOS"
t send-keys -t main Down Down Enter
wait_for "Show Video By Title"
capture list
for _ in 1 2 3; do
  t send-keys -t main Escape
  sleep 0.2
done
