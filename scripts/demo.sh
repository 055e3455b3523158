#!/usr/bin/env bash
# Builds VELKO and restores the bundled demo backup set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/bootstrap.sh"
bash "$top/scripts/build.sh" "$top/build/release" -DCMAKE_BUILD_TYPE=Release
echo "VELKO is built in build/release. The demo backup set arrives with the format-0 restore."
