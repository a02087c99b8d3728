#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12.
# Idempotent: run it as often as you like; it only installs what is missing.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then exec sudo -E "$0" "$@"; fi
  echo "setup.sh must run as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

packages=(
  # build
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils ca-certificates
  python3
  # libraries
  libboost-dev libboost-system-dev libboost-thread-dev libboost-regex-dev
  libboost-filesystem-dev libboost-date-time-dev
  libtorrent-rasterbar-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libdeflate-dev librsync-dev
  libpugixml-dev libxml2-dev libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  # the launcher page: its script library and its font, embedded at build time
  libjs-jquery fonts-dejavu-core
  # the fallbacks the page draws Chinese, Japanese, Korean and Thai with
  fonts-wqy-microhei fonts-tlwg-loma-ttf
  # run time tools the programs load or call
  p7zip-full xdelta3
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 trayer dunst aria2 rdiff curl time
  # a window manager for the tests that minimize and bring back windows
  openbox
  # the desktop's system services played on a private bus, and the bus tool
  python3-dbusmock libglib2.0-bin desktop-file-utils
)

# apt-get source needs deb-src entries; derive them from the binary entries
# this machine already uses, so no mirror is ever written into the repository.
ensure_deb_src() {
  local has_src=0 f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" ||
       grep -Eq '^[[:space:]]*Types:.*\bdeb-src\b' "$f"; then
      has_src=1
    fi
  done
  [ "$has_src" -eq 0 ] || return 1

  local out=/etc/apt/sources.list.d/velmora-deb-src.sources
  local tmp
  tmp=$(mktemp)
  # deb822 stanzas: copy those that carry Debian's archive key or a Debian URI.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$out" ] && continue
    awk '
      function flush() {
        if (stanza != "" && is_deb && is_debian) printf "%s\n", stanza
        stanza = ""; is_deb = 0; is_debian = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ {
        if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) is_deb = 1
        stanza = stanza "Types: deb-src\n"; next
      }
      /^(URIs|Signed-By):/ && /[Dd]ebian/ { is_debian = 1 }
      /^Enabled:[[:space:]]*no/ { is_deb = 0 }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$f" >>"$tmp"
  done
  # one-line format
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]].*[Dd]ebian' "$f" |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >"$tmp.list" || true
    if [ -s "$tmp.list" ]; then
      cat "$tmp.list" >>/etc/apt/sources.list.d/velmora-deb-src.list
    fi
    rm -f "$tmp.list"
  done
  if [ -s "$tmp" ]; then
    install -m 0644 "$tmp" "$out"
  fi
  rm -f "$tmp"
  return 0
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

src_added=0
if ensure_deb_src; then src_added=1; fi

if [ "${#missing[@]}" -gt 0 ] || [ "$src_added" -eq 1 ]; then
  apt-get update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
