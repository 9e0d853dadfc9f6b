#!/usr/bin/env bash
# Starts the application from the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/bin/zivra "$@"
