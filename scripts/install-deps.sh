#!/usr/bin/env bash
# Installs the Debian packages of the lists named: scripts/packages/run.txt (what the programs need to run),
# build.txt (to build them) and test.txt (tests, checks, benchmarks); all three when none is named.
# Safe to run more than once; needs root (or sudo).
#
# No system service is started or enabled. A list line "PACKAGE service NAME..." names the services a package
# brings (init script NAME, systemd units NAME.service and NAME.socket); the tests start such servers
# themselves, on loopback. While a package is installed no maintainer script may start anything
# (policy-rc.d answers 101); a service of a package new to the machine is kept off from the start: the
# systemd preset says "disable" for its units, so the package's enable step leaves them off (and its
# upgrades keep them off), and its init script finds links that leave it stopped in every runlevel, which
# update-rc.d keeps. A line "PACKAGE unless-command CMD" is skipped where CMD is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then lists=(run build test); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

wanted=()
declare -A service_of=()
for list in "${lists[@]}"; do
  file="$here/packages/$list.txt"
  if [ ! -f "$file" ]; then
    echo "install-deps.sh: no package list $list (scripts/packages/: run, build, test)" >&2
    exit 2
  fi
  while read -r name word arg; do
    case "$name" in '' | '#'*) continue ;; esac
    if [ "$word" = unless-command ] && command -v "$arg" >/dev/null 2>&1; then continue; fi
    wanted+=("$name")
    if [ "$word" = service ]; then service_of[$name]=$arg; fi
  done <"$file"
done

# One query for all: the packages installed already.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)

missing=()
services=() # of the packages about to be installed
for name in "${wanted[@]}"; do
  if [ -n "${installed[$name]:-}" ] || [[ " ${missing[*]} " == *" $name "* ]]; then continue; fi
  missing+=("$name")
  if [ -n "${service_of[$name]:-}" ]; then read -r -a names <<<"${service_of[$name]}" && services+=("${names[@]}"); fi
done

if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

policy=/usr/sbin/policy-rc.d
preset=/etc/systemd/system-preset/10-zuruzi-install-deps.preset
made_links=()
cleanup() {
  $SUDO rm -f "$policy" "$preset"
  if [ -d "$(dirname "$preset")" ]; then $SUDO rmdir --ignore-fail-on-non-empty "$(dirname "$preset")"; fi
  if [ -e "$policy.zuruzi-saved" ]; then $SUDO mv "$policy.zuruzi-saved" "$policy"; fi
  # Links made for a package that did not get installed go again.
  for link in "${made_links[@]}"; do
    if [ ! -e "$link" ]; then $SUDO rm -f "$link"; fi
  done
}
trap cleanup EXIT

if [ -e "$policy" ]; then $SUDO mv "$policy" "$policy.zuruzi-saved"; fi
printf '#!/bin/sh\n# scripts/install-deps.sh is installing packages: no service starts meanwhile.\nexit 101\n' |
  $SUDO tee "$policy" >/dev/null
$SUDO chmod 755 "$policy"

for name in "${services[@]}"; do
  if command -v systemctl >/dev/null 2>&1; then
    $SUDO mkdir -p "$(dirname "$preset")"
    printf 'disable %s.service\ndisable %s.socket\n' "$name" "$name" | $SUDO tee -a "$preset" >/dev/null
  fi
  if ! compgen -G "/etc/rc[0-6S].d/[SK][0-9][0-9]$name" >/dev/null; then
    for level in 0 1 2 3 4 5 6; do
      $SUDO mkdir -p "/etc/rc$level.d"
      $SUDO ln -s "../init.d/$name" "/etc/rc$level.d/K01$name"
      made_links+=("/etc/rc$level.d/K01$name")
    done
  fi
done

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

# The services stayed off.
for name in "${services[@]}"; do
  state=""
  if command -v systemctl >/dev/null 2>&1; then
    state=$(systemctl is-enabled "$name.service" 2>/dev/null || true)
  fi
  if [ "$state" = enabled ] || compgen -G "/etc/rc[2-5].d/S[0-9][0-9]$name" >/dev/null; then
    echo "install-deps.sh: the service $name was enabled by its package; 'systemctl disable $name' turns it off" >&2
    exit 1
  fi
done
