#!/usr/bin/env bash
# Builds velto and takes it on a short tour against the fake device of tests/
# (on 127.0.0.1, with a CA made for the occasion): the first-run set-up with
# its login, system info, system state, system pause answered by its
# completion event, and system watch over a few events. Stops the device
# afterwards. Nothing outside a temporary directory is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the program: the demo runs nothing else.
bash scripts/build.sh release velto
velto="$PWD/build/release/app/velto"

work="$(mktemp -d)"
device_pid=""
cleanup() {
  if [ -n "$device_pid" ]; then kill "$device_pid" 2>/dev/null || true; wait "$device_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 tests/fake_device/certs.py "$work/certs" >/dev/null
request_uuid="6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b"
expires="$(date -u -d '+1 hour' '+%a, %d %b %Y %H:%M:%S GMT')"
cat >"$work/scenario.json" <<JSON
{
  "routes": [
    {"method": "POST", "path": "/login", "body": "welcome",
     "headers": [["Set-Cookie", "velto_session=demo; Expires=$expires; Path=/"]]},
    {"method": "POST", "path": "/v1/auth/tokens", "status": 201, "json": {"token": "demo-token", "id": 1}},
    {"method": "GET", "path": "/v1/system/info",
     "json": {"version": "2.4.0", "buildVersion": "2.4.0+demo", "lastCommitTime": "2026-12-01T09:30:00Z",
              "serialNumber": "VL-000123"}},
    {"method": "GET", "path": "/v1/system/state", "json": {"systemState": "busy"}},
    {"method": "POST", "path": "/v1/system/pause", "status": 202, "json": {"requestUuid": "$request_uuid"}}
  ],
  "ws": {
    "actions": [
      {"wait_request": {"method": "POST", "path": "/v1/system/pause", "timeout": 60}},
      {"json": {"eventType": "commandCompleted",
                "command": {"SystemCommand": {"requestUuid": "$request_uuid", "runCommand": "pause"}},
                "result": {"success": "paused"}}},
      {"json": {"eventType": "systemStateChanged", "systemState": "paused"}},
      {"json": {"eventType": "commandCompleted",
                "command": {"ConnectWifi": {"requestUuid": "$request_uuid", "ssid": "lab", "passphrase": "hidden"}},
                "result": {"success": "connected"}}},
      {"close": {"code": 1000, "reason": "demo over"}}
    ],
    "hold": 60
  }
}
JSON

/usr/bin/python3 tests/fake_device/server.py --scenario "$work/scenario.json" --certdir "$work/certs" \
  --port-file "$work/port" --record "$work/record.jsonl" --lifetime 300 >"$work/device.log" 2>&1 &
device_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "demo: the fake device did not start" >&2; cat "$work/device.log" >&2; exit 1; }
host="localhost:$(cat "$work/port")"

export VELTO_CONFIG_PATH="$work/velto.toml"
unset VELTO_API_TOKEN VELTO_API_HOSTNAME
step() { printf '\n$ velto %s\n' "$*"; "$velto" "$@"; }

printf '\n$ velto config   (first run: host, root CA, user name and password answered on stdin)\n'
printf '%s\ny\n%s\ndemo-user\ndemo-password\n' "$host" "$work/certs/ca.crt" | "$velto" config
step system info
step system state
step system pause
step system watch
printf '\nDone.\n'
