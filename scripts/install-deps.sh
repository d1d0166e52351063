#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the suite needs.
# Safe to run more than once; needs root (or sudo).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3
  # a fast linker for the many test programs
  lld
  # the format check
  clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Qt 6: widgets, network, D-Bus, XML, run-time .ui loading, resource compiler
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools libqt6uitools6
  # Qt's own texts in the user's language, scalable icons
  qt6-translations-l10n libqt6svg6
  libgl-dev libqt6opengl6-dev
  # XML, web, crypto
  libxml2-dev libxml2-utils libxslt1-dev libcurl4-openssl-dev libssl-dev
  # mail: MIME messages; the loopback SMTP server of the tests
  libgmime-3.0-dev python3-aiosmtpd
  # the office directory: libldap; the tests' own directory server (seeded with slapadd)
  libldap-dev slapd
  # test servers: self-signed certificates
  openssl
  # audio
  libopencore-amrnb-dev libsndfile1-dev libasound2-dev
  # devices
  libudev-dev umockdev libumockdev-dev dbus-daemon
  # playing keys back (XTest)
  libxtst-dev
  # test data and checks: speech, audio conversion
  espeak-ng sox libsox-fmt-all
  # the speech engine module of the tests: PocketSphinx with its US English model
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  # a private session bus for the notification-area tests
  dbus-daemon
  # a font with the tick and face symbols of the toggle grid
  fonts-dejavu-core
  # a desktop for widget screenshots and the tray, XDG tools
  xvfb x11-utils xdg-utils shared-mime-info desktop-file-utils
  # two workstations on one shared folder in the tests: sshd on loopback, the folder mounted twice
  openssh-server sshfs
  # locale sources: number fields are checked under a German process locale
  locales
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The word processor that creates and converts text documents without a window; a desktop's full
# LibreOffice Writer serves as well.
if ! command -v soffice >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -q --no-install-recommends libreoffice-writer-nogui
fi

# slapd is only started by the tests, as the user who runs them: the distribution's own service stays off.
if [ -x /usr/sbin/slapd ]; then
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now slapd >/dev/null 2>&1 || true
  else
    $SUDO service slapd stop >/dev/null 2>&1 || true
    command -v update-rc.d >/dev/null 2>&1 && $SUDO update-rc.d slapd disable >/dev/null 2>&1 || true
  fi
fi
