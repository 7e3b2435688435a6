#!/usr/bin/env bash
# Runs a command with the page's CDN hosts (cdn.jsdelivr.net, fonts.googleapis.com,
# fonts.gstatic.com) answered by a local HTTPS server (cdn_server.mjs), in a private mount and
# network namespace: there /etc/hosts points the three names at the loopback and the system's CA
# bundle holds only a test CA made for this run. Nothing on the machine changes, and nothing inside
# reaches any other network. Needs root (unshare).
#   with_cdn.sh [--mode 'WORDS'] -- command [args...]
# The command is usually a display runner and a program: with_cdn.sh -- tests/with_display.sh --
# build/kestrova. WORDS set what the CDN does at the start (see cdn_server.mjs: delay=<ms>,
# tamper=<file>, fonts=missing|hostile, stall); the command may rewrite the file named by
# KESTROVA_CDN_CONTROL to change it between loads. KESTROVA_CDN_LOG names the server's log, which
# is printed when the command fails (unless KESTROVA_CDN_SHOW_LOG is set empty).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mode=
while [ $# -gt 0 ]; do
  case "$1" in
    --mode) mode=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--mode WORDS] -- command..." >&2; exit 2; }

if [ -z "${KESTROVA_CDN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "with_cdn.sh needs root for its private namespace (unshare)" >&2; exit 1; }
  KESTROVA_CDN_NAMESPACE=1 exec unshare --mount --net --propagation private -- "$0" --mode "$mode" -- "$@"
fi

# The CA bundle GnuTLS reads on Debian (glib-networking, and so the web engine, uses its default).
bundle=/etc/ssl/certs/ca-certificates.crt
work=$(mktemp -d)
server=
# On exit, whatever the command's status; every step runs (set +e: see ../fresh_home.sh). The
# command's own leftovers are its display runner's to end.
cleanup() {
  set +e
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

ip link set lo up
# An address besides 127.0.0.1 (one from the documentation range): without one, getaddrinfo with
# AI_ADDRCONFIG, as GLib's resolver asks, finds no name at all, not even one in /etc/hosts.
ip addr add 192.0.2.1/32 dev lo
hosts=(cdn.jsdelivr.net fonts.googleapis.com fonts.gstatic.com)
{ cat /etc/hosts; echo "127.0.0.1 ${hosts[*]}"; } >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# A CA for this run only, and the three hosts' certificate signed by it.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Kestrova test CA" -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=${hosts[0]}" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$(printf 'DNS:%s,' "${hosts[@]}" | sed 's/,$//')" \
  >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 2 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
mount --bind "$work/ca.pem" "$bundle"

# A run that brings its own display server (no DISPLAY given) gets its own X socket folder: the
# server's socket is then reached, from the engine's sandbox too, only in here, and other servers
# on the machine, in other namespaces, cannot take or remove it.
# Servers in other such namespaces may then take the same display number, and an X server writes
# its compiled keymap to a file named by that number (/var/lib/xkb/server-<number>.xkm): that
# folder is made private too, or servers starting at once would overwrite each other's keymap.
if [ -z "${DISPLAY:-}" ]; then
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 kestrova-x11 /tmp/.X11-unix
  mkdir -p /var/lib/xkb
  mount -t tmpfs -o mode=755 kestrova-xkb /var/lib/xkb
fi

export KESTROVA_CDN_CONTROL="$work/control" KESTROVA_CDN_LOG="$work/server.log" KESTROVA_CDN_CA="$work/ca.pem"
printf '%s\n' "$mode" >"$KESTROVA_CDN_CONTROL"
node "$here/cdn_server.mjs" "$work/server.key" "$work/server.pem" "$KESTROVA_CDN_CONTROL" >"$KESTROVA_CDN_LOG" 2>&1 &
server=$!
for _ in $(seq 1 200); do grep -q '^listening' "$KESTROVA_CDN_LOG" && break; sleep 0.05; done
grep -q '^listening' "$KESTROVA_CDN_LOG" || { echo "the CDN server did not start" >&2; cat "$KESTROVA_CDN_LOG" >&2; exit 1; }

# Proxies named in the environment are out of reach in here, and the page must talk to the CDN.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -n "${KESTROVA_CDN_SHOW_LOG-1}" ]; then
  echo "--- CDN requests of this run:" >&2
  cat "$KESTROVA_CDN_LOG" >&2
fi
exit "$status"
