#!/usr/bin/env bash
# Sets up, builds and starts Veltrane; arguments are passed to the program.
# Without a display it runs on Qt's VNC platform at 127.0.0.1:5900.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLTRN_TESTS=OFF >/dev/null
cmake --build "$build" --target vltrn64 vltrn_vnc_localhost

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  port=5900
  export QT_QPA_PLATFORM="vnc:size=1280x800:port=$port"
  export VLTRN_VNC_PORT=$port
  export LD_PRELOAD="$PWD/$build/scripts/vnc_localhost.so${LD_PRELOAD:+:$LD_PRELOAD}"
  echo "No display: Veltrane runs on a VNC screen. Connect a VNC viewer to 127.0.0.1:$port"
  echo "(for example: vncviewer 127.0.0.1:$port). Press Ctrl+C here to close it."
fi
exec "$build/src/vltrn64" "$@"
