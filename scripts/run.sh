#!/usr/bin/env bash
# Starts the recruitment server with its data under the user's data folder (the
# demonstration company on first run), then the desktop window. Without a display the
# product is offered in the browser, served by the same server.
set -euo pipefail
cd "$(dirname "$0")/.."

address=127.0.0.1:8787
url="http://$address"
data="${XDG_DATA_HOME:-$HOME/.local/share}/com.trevanto.server"

healthy() { curl -fsS -o /dev/null --max-time 1 "$url/api/health" 2>/dev/null; }

server_pid=""
stop_server() { [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true; }
trap stop_server EXIT INT TERM

if healthy; then
  echo "Usando el servidor que ya responde en $url"
else
  mkdir -p "$data"
  build/trevanto-server --listen "$address" --data "$data" --interface interface/dist \
    --seed-sample-candidates &
  server_pid=$!
  for _ in $(seq 1 100); do
    healthy && break
    kill -0 "$server_pid" 2>/dev/null || { echo "El servidor no pudo iniciar." >&2; exit 1; }
    sleep 0.1
  done
  healthy || { echo "El servidor no respondió en $url" >&2; exit 1; }
  echo "Servidor de reclutamiento en $url (datos en $data)"
fi

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  build/trevanto
else
  echo "No hay pantalla gráfica: abre $url en el navegador. Ctrl+C detiene el servidor."
  [[ -n $server_pid ]] && wait "$server_pid"
fi
