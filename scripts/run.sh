#!/usr/bin/env bash
# Builds the programs and starts the launcher on a demo installation against
# the demo update service the tests use, so the launcher can be seen at work:
# it updates the demo game from version 1 to the latest.
#
#   scripts/run.sh [<launcher options>]
#
# Every run makes a fresh installation in build/demo/installation with
# `cmake --install` (the launcher and the tray updater, their window views,
# helper program and libraries) and adds version 1 of the demo game and a
# configuration that names the service and turns automatic updates on
# (without them the tray updater the launcher starts closes at once). It
# starts the service in the background (its data stays in build/demo/service
# for the next run) and then the launcher, with the options given. When the
# launcher has ended, the tray updater is asked to close.
#
# With a display ($DISPLAY or $WAYLAND_DISPLAY) the launcher shows its window
# and runs until it is closed. Without one, the modes with a window (normal,
# -background) run on a virtual display (xvfb-run) until the update has
# ended; the script then stops the launcher. -check_updates and -openports
# need no window and run as they are. At the end, Ctrl+C included, the
# script prints how the launcher ended, the last lines of its logs and the
# tray updater's, and the game's version.
#
# Exit status: 130 after Ctrl+C; without a display and without a windowless
# mode, 0 when the game reached the latest version; otherwise 0 when the
# launcher ended without a failure.
#
# ZM_JOBS: parallel build jobs. ZM_DEMO_SIZE: the demo game's size (8m).
# ZM_RUN_TIMEOUT: seconds an update without a display may take (600).
set -euo pipefail
cd "$(dirname "$0")/.."

demo=$PWD/build/demo
installation=$demo/installation
service_log=$demo/service.log
timeout=${ZM_RUN_TIMEOUT:-600}

say() { echo "run.sh: $*"; }

# zm_installation: everything `cmake --install` lays out.
scripts/build_main.sh zm_installation demo_update_service

service_pid=
launcher_pid=
runner_pid=
# The launcher's session writes the launcher's pid here.
pid_file=$demo/launcher.pid
find_launcher() {
  if [ -z "$launcher_pid" ] && [ -s "$pid_file" ]; then launcher_pid=$(cat "$pid_file") || true; fi
}
stop_launcher() {
  find_launcher
  if [ -n "$launcher_pid" ]; then kill -TERM "$launcher_pid" 2>/dev/null || true; fi
}
stop_all() {
  # The launcher first: it may still be talking to the service.
  if [ -n "$runner_pid" ] && kill -0 "$runner_pid" 2>/dev/null; then
    stop_launcher
    wait "$runner_pid" 2>/dev/null || true
  fi
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap stop_all EXIT
# Ctrl+C stops the launcher as the system would ("process terminated"); the
# summary follows. The children run in sessions of their own, so that the
# terminal's signal reaches only this script; a command of the script it
# cuts short is let fail (`|| true`).
interrupted=0
on_interrupt() {
  interrupted=1
  stop_launcher
}
trap on_interrupt INT TERM

# Waits for the launcher's runner to end, through interruptions; its status.
wait_runner() {
  local code=0
  while :; do
    code=0
    wait "$runner_pid" || code=$?
    kill -0 "$runner_pid" 2>/dev/null || break
    # Interrupted before the launcher had started: stopped once it has.
    while [ "$interrupted" = 1 ] && [ -z "$launcher_pid" ] && kill -0 "$runner_pid" 2>/dev/null; do
      sleep 0.1 || true
      stop_launcher
    done
  done
  runner_pid=
  return "$code"
}

rm -rf "$installation"
mkdir -p "$demo/config"
# cmake --install lists what it installed in the build folder; the demo's
# list is kept in the demo folder, so that a list there stays the one of
# whatever the user installed from this folder.
manifest=build/install_manifest.txt
kept_manifest=
if [ -f "$manifest" ]; then
  kept_manifest=$(mktemp)
  cp "$manifest" "$kept_manifest"
fi
cmake --install build --prefix "$installation" >/dev/null
mv "$manifest" "$demo/install_manifest.txt"
if [ -n "$kept_manifest" ]; then mv "$kept_manifest" "$manifest"; fi

# The service writes version 1 of the game into the installation, then
# prints its address.
if [ -d "$demo/service" ]; then
  say "starting the demo update service"
else
  say "starting the demo update service (this first run builds its data)"
fi
setsid build/tests/support/demo_update_service --folder "$demo/service" --size "${ZM_DEMO_SIZE:-8m}" \
  --game "$installation" --game-version 1 >"$service_log" 2>&1 &
service_pid=$!
url=
while [ -z "$url" ]; do
  [ "$interrupted" = 0 ] || exit 130
  if ! kill -0 "$service_pid" 2>/dev/null; then
    cat "$service_log" >&2
    say "the demo update service did not start" >&2
    exit 1
  fi
  sleep 0.2 || true
  url=$(sed -n 's/^update service: //p' "$service_log") || true
done
latest=$(sed -n 's/^latest version: //p' "$service_log")
say "update service: $url (latest game version $latest)"

cat >"$installation/SorvoLauncher.cfg" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<info>
	<lang>en</lang>
	<auto_update>2</auto_update>
	<display_auto_update>1</display_auto_update>
	<client_ver>1.0</client_ver>
	<content_ver>1.0</content_ver>
	<patch_info_urls>
		<item>$url</item>
	</patch_info_urls>
</info>
EOF
say "demo installation: $installation"

# The demo keeps what it records per user (its registry, firewall rules,
# autostart entries) and its runtime folder (where the launcher finds the
# tray updater) in the demo folder, away from the user's own.
export XDG_CONFIG_HOME=$demo/config
export VELMORA_RUNTIME_DIR=$demo/run
mkdir -p "$VELMORA_RUNTIME_DIR" && chmod 700 "$VELMORA_RUNTIME_DIR"

windowless=0
for arg in "$@"; do
  case $arg in -openports | -check_updates) windowless=1 ;; esac
done
display=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then display=1; fi

# A log line as text (the launcher writes UTF-16 with a byte-order mark).
log_text() { iconv -f UTF-16 -t UTF-8 "$1" 2>/dev/null | tr -d '\r'; }
main_log=$installation/SorvoLauncher.log

# Watches the update of a launcher on the virtual display until it has
# ended, has failed (an error, then a minute without a new log line), or
# has run out of time.
watch_update() {
  local waited=0 idle=0 size=-1 now text
  while [ "$interrupted" = 0 ] && kill -0 "$runner_pid" 2>/dev/null; do
    if [ -f "$main_log" ]; then
      text=$(log_text "$main_log") || true
      if grep -Eq 'Update complete$|Stop update process$' <<<"$text"; then
        say "the update has ended: stopping the launcher"
        return
      fi
      now=$(stat -c %s "$main_log") || true
      if [ "$now" = "$size" ]; then idle=$((idle + 1)); else idle=0 size=$now; fi
      if [ "$idle" -ge 60 ] && grep -q 'ERROR:' <<<"$text"; then
        say "the update failed: stopping the launcher" >&2
        return
      fi
    fi
    if [ "$waited" -ge "$timeout" ]; then
      say "the update did not end within $timeout seconds: stopping the launcher" >&2
      return
    fi
    sleep 1 || true
    waited=$((waited + 1))
  done
}

# The launcher's session: the launcher, and once it has ended, the tray
# updater it started is asked to close (while the display is still there);
# the launcher's exit status. It runs in a session of its own (setsid).
session='pid_file=$1 tray=$2
shift 2
"$@" &
echo $! >"$pid_file"
wait $!
status=$?
"$tray" -protocol 1 -command shutdown >/dev/null 2>&1
exit $status'
session_args=(sh "$pid_file" "$installation/VelmoraGameUpdater" "$installation/SorvoLauncher" "$@")
rm -f "$pid_file"

started=$demo/.started
touch "$started"
status=0
stopped_by_demo=0
if [ "$windowless" = 1 ] || [ "$display" = 1 ]; then
  say "starting the launcher: SorvoLauncher $*"
  setsid sh -c "$session" "${session_args[@]}" &
  runner_pid=$!
else
  command -v xvfb-run >/dev/null 2>&1 || {
    say "no display, and xvfb-run is missing: run scripts/setup.sh first" >&2
    exit 1
  }
  say "no display: starting the launcher on a virtual display: SorvoLauncher $*"
  # No one can answer a message box there: it is logged and given its default.
  export VELMORA_NONINTERACTIVE=1
  setsid xvfb-run -a -s "-screen 0 1024x768x24" sh -c "$session" "${session_args[@]}" &
  runner_pid=$!
  watch_update
  # Let the last lines reach the log, then close it as a user would.
  [ "$interrupted" = 1 ] || sleep 1 || true
  [ "$interrupted" = 1 ] || stopped_by_demo=1
  stop_launcher
fi
wait_runner || status=$?

echo
if [ "$stopped_by_demo" = 1 ]; then
  say "the launcher ended with exit status $status: the demo stopped it (a terminated launcher's status)"
else
  say "the launcher ended with exit status $status"
fi
# The logs this run wrote: the launcher's own, or the check's in logs/,
# and the tray updater's in logs/.
logs=()
while IFS= read -r -d '' log; do logs+=("$log"); done < <(find "$installation" -name '*.log' -newer "$started" -print0)
for log in "${logs[@]}"; do
  echo "---- last lines of ${log#"$installation"/}"
  log_text "$log" | tail -n 15
done
for log in "${logs[@]}"; do
  stop_line=$(log_text "$log" | grep -o 'Stop\. .*' | tail -n 1 || true)
  [ -z "$stop_line" ] || say "how it ended: ${stop_line#Stop. }"
done

version_of() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" "$installation/SorvoLauncher.cfg" | head -n 1; }
client=$(version_of client_ver)
content=$(version_of content_ver)
say "game version: client $client, content $content (latest $latest)"
# The demo client is a script that tells its version.
client_says=$(sh "$installation/sorvo" 2>&1 || true)
say "the game's client says: $client_says"
[ "$interrupted" = 0 ] || exit 130

if [ "$windowless" = 0 ] && [ "$display" = 0 ]; then
  [ "$client" = "$latest" ] && [ "$content" = "$latest" ] && [ "${client_says##* }" = "$latest" ] || {
    say "the game did not reach the latest version" >&2
    exit 1
  }
  exit 0
fi
# The launcher's status carries the reason it ended in its low 6 bits.
case $((status & 0x3F)) in
  1 | 6 | 7 | 9 | 16 | 19) exit 1 ;;
esac
exit 0
