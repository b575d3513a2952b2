#!/usr/bin/env bash
# Installs every Debian package kelvo needs to build, run and test.
# Idempotent and quiet when everything is already there; uses sudo only when
# not root and only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  # fuzzing
  clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev time
  # window
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-svg-dev qt6-translations-l10n
  # media
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  timgm6mb-soundfont libfluidsynth-dev fluid-soundfont-gm
  # WAVE variants and MP3 files made by outside encoders in the tests
  sox lame
  # a file system whose reads stall, for the tests of files on a share that
  # went away (and the tools the tests drive it and the window with)
  python3-fuse fuse3 x11-utils
  # Japanese UI font
  fonts-ipafont-gothic
  # headless window tests, screenshots and desktop control
  xvfb xauth dbus playerctl xdotool libglib2.0-bin
  # a private sound server that the sound test records from
  pulseaudio pulseaudio-utils
  # the Debian package (make package) and its checks (make check-package)
  dpkg-dev file desktop-file-utils appstream man-db
  # the Windows build (make windows), its tests under Wine (32-bit Wine needs
  # the i386 architecture), its installer (make package-windows) and the
  # Japanese locale that gives Wine its ANSI code page 932
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 wine32:i386 nsis locales
  # its pictures, drawn from the same SVG files at build time; the zip's check
  librsvg2-bin unzip
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi

# Wine's 32-bit half comes from the i386 architecture.
new_architecture=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${SUDO[@]}" dpkg --add-architecture i386
  new_architecture=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ] || [ $new_architecture -eq 1 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows tests run Wine in ja_JP.UTF-8.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  echo "setup: generating the ja_JP.UTF-8 locale" >&2
  "${SUDO[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'ja_JP.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  "${SUDO[@]}" locale-gen >/dev/null
fi
