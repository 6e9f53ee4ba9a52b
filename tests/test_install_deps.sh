#!/bin/bash
# scripts/install-deps on this machine's own dpkg database, in its dry-run: the groups hold what
# their commands need and nothing of the tests', and the plan never names an installed package.
set -u
deps="$(dirname "$0")/../scripts/install-deps"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
list() { "$deps" --list "$1" | sort; }
# The packages of the "would install" line of a dry-run's output (stdin).
planned() {
    sed -n 's/^install-deps: for [^:]*: would install \([^(]*\).*/\1/p' | tr ' ' '\n' | sed '/^$/d' | sort
}
usable() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null |
        grep -qE '^[a-z]+ ok (installed|triggers-pending|triggers-awaited)$'
}

# Each command's group: build is the compiler and libraries only, the others build on it.
build=$(list build)
for tool in xvfb pulseaudio pipewire clang lintian libgtest-dev ffmpeg sway imagemagick dpkg-dev; do
    grep -qx "$tool" <<<"$build" && fail "the build group (make run) installs $tool"
done
for pair in build:render build:deb render:test deb:test; do
    extra=$(comm -23 <(list "${pair%:*}") <(list "${pair#*:}"))
    [ -z "$extra" ] && continue
    fail "the ${pair#*:} group lacks what ${pair%:*} has: $extra"
done
grep -qx ffmpeg <<<"$(list render)" || fail "the render group has no ffmpeg"

# On this machine: whatever the group has that is installed stays out of the plan.
for group in build test; do
    out=$("$deps" --dry-run "$group")
    plan=$(planned <<<"$out")
    for p in $plan; do
        usable "$p" && fail "the $group plan installs $p, which is installed"
    done
    for p in $(list "$group"); do
        usable "$p" || grep -qx "$p" <<<"$plan" || grep -q "not installing $p:" <<<"$out" ||
            fail "the $group plan neither installs nor names $p, which is missing"
    done
done

# Installed with its triggers still to run counts as installed; half-configured does not.
admin=$(mktemp -d)
trap 'rm -rf "$admin"' EXIT
mkdir -p "$admin/info" "$admin/updates"
for p in $build; do
    case $p in
        cmake) status="install ok triggers-pending"$'\n'"Triggers-Pending: /usr/share/man" ;;
        g++) status="install ok triggers-awaited"$'\n'"Triggers-Awaited: man-db" ;;
        make) status="install ok half-configured" ;;
        *) status="install ok installed" ;;
    esac
    printf 'Package: %s\nStatus: %s\nVersion: 1\nArchitecture: all\nMaintainer: none\nDescription: none\n\n' \
        "$p" "$status" >>"$admin/status"
done
plan=$(DPKG_ADMINDIR="$admin" "$deps" --dry-run build | planned)
[ "$plan" = make ] || fail "with cmake's triggers pending and make half-configured, the plan is '$plan', not 'make'"

"$deps" --dry-run nosuchgroup >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown group does not end with status 2"

[ "$failures" -eq 0 ] && echo "install-deps: all checks passed"
exit $((failures > 0))
