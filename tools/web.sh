#!/usr/bin/env bash
# Builds the browser page into build/web/ and serves it on 127.0.0.1.
#   bash tools/web.sh [-n|--no-serve] [--port N]
# Installs what it needs when missing (emscripten and node-acorn to build;
# with -n, which only builds and is what tests/web uses, also chromium,
# chromium-driver and python3-selenium), builds the module with
# tools/web_build.sh, copies web/ beside it, then serves the folder until
# Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
serve=1
port=8027
while [ $# -gt 0 ]; do
  case "$1" in
    -n|--no-serve) serve=0 ;;
    --port) port="$2"; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "web.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done

packages=(emscripten node-acorn)
[ "$serve" -eq 1 ] || packages+=(chromium chromium-driver python3-selenium)
bash tools/deps.sh --only "${packages[@]}"

bash tools/web_build.sh
mkdir -p build/web
cp web/* build/web/

if [ "$serve" -eq 0 ]; then
  echo "built build/web/"
  exit 0
fi
echo "serving build/web on http://127.0.0.1:$port/ (Ctrl-C stops)"
cd build/web
# .wasm must go out as application/wasm for the browser to compile it as it loads.
exec python3 - "$port" <<'PY'
import http.server, sys
handler = http.server.SimpleHTTPRequestHandler
handler.extensions_map.update({'.wasm': 'application/wasm', '.js': 'text/javascript',
                               '.mjs': 'text/javascript'})
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), handler).serve_forever()
PY
