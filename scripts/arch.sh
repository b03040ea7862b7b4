#!/usr/bin/env bash
# Run by setup.sh before apt-get update: Wine for 32-bit Windows programs
# (wine32) comes from the i386 architecture, which apt must know about.
set -euo pipefail
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
native=$(dpkg --print-architecture)
if [ "$native" = amd64 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
