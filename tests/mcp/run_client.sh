#!/bin/sh
# Runs the SDK client test against wendlow-mcp. Exits 77, which CTest reports
# as skipped, when Node.js or the installed SDK is missing.
here=$(dirname "$0")
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed (scripts/setup.sh test installs nodejs and npm)"
  exit 77
fi
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "skipped: the MCP SDK is not installed; run 'npm ci' in $here (scripts/setup.sh test does)"
  exit 77
fi
exec node "$here/client.mjs" "$@"
