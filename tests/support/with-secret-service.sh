#!/bin/sh
# Runs a test program on a private session bus with its own gnome-keyring,
# unlocked, in a private HOME and XDG_RUNTIME_DIR, so no test ever reaches
# the keyring of the person running it. Exits 77 (skipped) when no bus or
# keyring can be started here; under CI (CI set and not empty) that is a
# failure instead, so a machine without a bus cannot pass with the keychain
# untested.
#   with-secret-service.sh <scratch-folder> <program> [arguments...]
set -u
skip() {
  if [ -n "${CI:-}" ]; then echo "FAILED: $* (CI needs a Secret Service for these tests)"; exit 1; fi
  echo "SKIPPED: $*"
  exit 77
}

scratch_base=$1
shift
command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session is not installed"
command -v gnome-keyring-daemon >/dev/null 2>&1 || skip "gnome-keyring-daemon is not installed"
mkdir -p "$scratch_base" || skip "no scratch folder"
work=$(mktemp -d "$scratch_base/keyring-XXXXXX") || skip "no scratch folder"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -m 0700 "$work/home" "$work/run" || skip "no private folders"

HOME="$work/home"
XDG_RUNTIME_DIR="$work/run"
XDG_DATA_HOME="$work/home/.local/share"
XDG_CONFIG_HOME="$work/home/.config"
XDG_CACHE_HOME="$work/home/.cache"
export HOME XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

dbus-run-session -- true >/dev/null 2>&1 || skip "no session bus can be started"

# The keyring's password only unlocks this throw-away keyring.
# The daemon's output is taken first: a failing daemon must be noticed
# (an eval of its output would succeed whatever it did).
dbus-run-session -- sh -c '
  unavailable=$1
  shift
  keyring=$(printf orvanta-test | gnome-keyring-daemon --unlock --components=secrets) || {
    echo "gnome-keyring-daemon could not be started" >&2
    exit "$unavailable"
  }
  eval "$keyring"
  ORVANTA_PRIVATE_SECRET_SERVICE=1
  export ORVANTA_PRIVATE_SECRET_SERVICE
  exec "$@"
' sh "$([ -n "${CI:-}" ] && echo 1 || echo 77)" "$@"
