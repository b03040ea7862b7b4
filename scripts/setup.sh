#!/usr/bin/env bash
# Installs the Debian packages of the named groups, the lists in
# scripts/packages/GROUP.txt; with no group, every list (what CI needs).
# Never removes a package. Safe to run again. Usage: scripts/setup.sh [GROUP...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/packages/*.txt)
else
  for group in "$@"; do
    [ -f "$here/packages/$group.txt" ] || { echo "setup.sh: no package group '$group'" >&2; exit 2; }
    lists+=("$here/packages/$group.txt")
  done
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Packages of the i386 architecture need it known to apt first.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && [ -x "$here/arch.sh" ]; then "$here/arch.sh"; fi
  $sudo apt-get update -qq
  # --no-remove: apt-get install -y would otherwise remove installed packages
  # that conflict with the wanted ones (another tool's cross compiler, say).
  if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-remove --no-install-recommends \
    "${missing[@]}"; then
    echo "setup.sh: apt-get could not install ${missing[*]} without removing installed packages," \
      "or failed otherwise (its messages are above); nothing was removed. Resolve a conflict by hand" \
      "and run setup.sh again." >&2
    exit 1
  fi
fi
