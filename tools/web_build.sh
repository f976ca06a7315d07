#!/usr/bin/env bash
# Builds the browser module: build/web/vorlix.js (an ES module exporting
# createVorlix) and build/web/vorlix.wasm, from the core sources that need no
# picture library, with Debian's emscripten (installed when missing, with
# node-acorn, which its JavaScript optimiser needs). Offline: no emscripten
# port is used.
#   bash tools/web_build.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh" --only emscripten node-acorn cmake
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
emcmake cmake -S "$root" -B "$root/build/web-cmake" -DVORLIX_WEB=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$root/build/web-cmake" -j"${VORLIX_WEB_JOBS:-2}"
mkdir -p "$root/build/web"
cp "$root/build/web-cmake/vorlix.js" "$root/build/web-cmake/vorlix.wasm" "$root/build/web/"
echo "built $root/build/web/vorlix.js and vorlix.wasm"
