#!/usr/bin/env bash
# Starts the desktop program built by `make build`.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No hay pantalla gráfica (DISPLAY/WAYLAND_DISPLAY sin definir): la ventana de Trevanto necesita un escritorio." >&2
  exit 1
fi
exec build/trevanto
