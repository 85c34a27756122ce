#!/bin/sh
# The web page's figures in headless Chromium (see bench/web_page.js).
#   bench/web_page.sh [page folder] [runs] [cpu seconds]
# Needs the page (scripts/web.sh) and the test packages (npm ci in tests/web).
set -eu
cd "$(dirname "$0")/.."
[ -d tests/web/node_modules/puppeteer-core ] ||
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
NODE_PATH=tests/web/node_modules exec node bench/web_page.js "${1:-build-web/web}" "${2:-10}" "${3:-10}"
