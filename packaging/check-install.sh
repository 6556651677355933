#!/usr/bin/env bash
# check-install.sh BUILD APP_ID VERSION: installs the build into a temporary prefix, validates the
# desktop entry and the AppStream metadata, and checks that the program reports its version from
# a moved prefix.
set -euo pipefail
build=$1 id=$2 version=$3
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 0; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/first" >/dev/null
desktop-file-validate "$tmp/first/share/applications/corvane.desktop"
appstreamcli validate --no-net --explain "$tmp/first/share/metainfo/$id.metainfo.xml"
test -f "$tmp/first/share/icons/hicolor/scalable/apps/$id.svg"
grep -q "<release version=\"$version\"" "$tmp/first/share/metainfo/$id.metainfo.xml"
# A prefix moved elsewhere still runs and knows its version.
mv "$tmp/first" "$tmp/moved"
out=$(ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen HOME="$tmp" XDG_RUNTIME_DIR="$tmp" "$tmp/moved/bin/corvane" --version)
echo "$out"
[[ "$out" == *"$version"* ]]

# The desktop entry starts the program, whose window appears (under a private X server).
if command -v gtk-launch >/dev/null && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
  display=$(head -1 "$tmp/display")
  [[ -n "$display" ]] || { echo "Xvfb gave no display"; kill "$xvfb"; exit 1; }
  mkdir -p "$tmp/home/run" && chmod 700 "$tmp/home/run"
  env -i PATH="$tmp/moved/bin:/usr/bin:/bin" DISPLAY=":$display" HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/home/run" \
    XDG_CONFIG_HOME="$tmp/home/config" XDG_DATA_HOME="$tmp/home/data" XDG_DATA_DIRS="$tmp/moved/share:/usr/share" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/home/no-bus" ASAN_OPTIONS=detect_leaks=0 \
    gtk-launch corvane
  # Qt's 1x1 client-leader window carries the name too, but no process id: wait for the one with one.
  window="" pid=""
  for _ in $(seq 600); do
    for w in $(DISPLAY=":$display" xdotool search --name '^Corvane$' 2>/dev/null); do
      if p=$(DISPLAY=":$display" xdotool getwindowpid "$w" 2>/dev/null); then window=$w pid=$p; break 2; fi
    done
    sleep 0.1
  done
  status=0
  if [[ -z "$window" ]]; then
    echo "the window of the launched Corvane did not appear"; status=1
  else
    echo "launched: window $window, process $pid"
    kill "$pid" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  exit $status
else
  echo "gtk-launch, Xvfb or xdotool missing: the launch from the desktop entry is not tried"
fi
