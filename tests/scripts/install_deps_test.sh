#!/usr/bin/env bash
# scripts/install-deps on a machine that has everything (the test build needs
# it all): it must print nothing and never reach apt-get. apt-get and sudo are
# put in front of PATH by stand-ins that fail loudly when called.
set -euo pipefail
root=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get sudo; do
    printf '#!/bin/sh\necho "%s called: $*" >&2\nexit 97\n' "$tool" > "$stubs/$tool"
    chmod +x "$stubs/$tool"
done
for run in 1 2; do
    output=$(PATH="$stubs:$PATH" "$root/scripts/install-deps" 2>&1) || {
        echo "run $run: install-deps failed: $output"; exit 1; }
    if [ -n "$output" ]; then echo "run $run: install-deps printed: $output"; exit 1; fi
done
# Every name in the list is a real, installed package (a virtual name is
# never reported installed by dpkg-query); comments in the list are no names.
names=$(sed -n '/^packages=(/,/^)/p' "$root/scripts/install-deps" | sed '1d;$d' | sed 's/#.*//')
for name in $names; do
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then echo "not an installed package: $name"; exit 1; fi
done
echo "install-deps: silent and unchanging"
