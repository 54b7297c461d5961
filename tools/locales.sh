#!/usr/bin/env bash
# Generates the system locales the runtime's locale tests use (en_US, de_DE in UTF-8).
# Safe to run again; needs root (or sudo) and the package "locales".
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
for l in en_US.UTF-8 de_DE.UTF-8; do
  if ! grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
done
$SUDO locale-gen
