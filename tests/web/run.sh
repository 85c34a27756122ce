#!/bin/sh
# The page's tests in headless Chromium.
#   tests/web/run.sh <built page folder> <native bin folder>
# Exit status 77 (skipped) when the browser, node, the page or the native
# build is missing; the npm packages are installed from the lock file when
# they are not there yet (unless KIT_WEB_NO_INSTALL is set).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
web=$(cd "${1:?page folder}" 2>/dev/null && pwd) || { echo "no page in $1 (scripts/web.sh builds it)"; exit 77; }
bin=$(cd "${2:?native bin folder}" 2>/dev/null && pwd) || { echo "no native build in $2"; exit 77; }
chromium=${KIT_CHROMIUM:-/usr/bin/chromium}

[ -x "$chromium" ] || { echo "no $chromium"; exit 77; }
command -v node >/dev/null || { echo "no node"; exit 77; }
[ -f "$web/index.html" ] || { echo "no page in $web (scripts/web.sh builds it)"; exit 77; }
[ -x "$bin/lookpic" ] || { echo "no native programs in $bin"; exit 77; }
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
    if [ -n "${KIT_WEB_NO_INSTALL:-}" ] || ! command -v npm >/dev/null; then
        echo "puppeteer-core is not installed (npm ci in $here)"
        exit 77
    fi
    (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null 2>&1) || {
        echo "npm ci failed in $here (is the npm registry reachable?): skipped"
        exit 77
    }
fi

cd "$here"
PUPPETEER_SKIP_DOWNLOAD=1 KIT_WEB_DIR="$web" KIT_BIN_DIR="$bin" KIT_CHROMIUM="$chromium" \
    exec node --test page.test.js import.test.js
