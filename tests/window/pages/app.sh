#!/usr/bin/env bash
# App Settings: text size, reduce motion, the local API on loopback (keys,
# request, revocation), configuration export and the reset of preferences.
source "$(dirname "$0")/lib.sh"
zt_setup
command -v curl >/dev/null && command -v ss >/dev/null || zt_skip "curl and ss are needed"

# A port nobody listens on.
for _ in $(seq 1 50); do
  PORT=$((20000 + RANDOM % 20000))
  [ -z "$(ss -ltnH "sport = :$PORT")" ] && break
done
zt_prefs "{\"first_run_done\":true,\"local_only\":true,\"api_port\":$PORT}"
# The test's own key for its requests; the window revokes it.
K0=$("$ZORQ_PROGRAM" --query api.create_key '{"name":"k0","scopes":["read"]}' | jq -r .data.key)
mkdir -p "$HOME/exports"

zt_window app.js "$ZT_DIR/out.json" "{\"exportDir\":\"$HOME/exports\"}" &
WINDOW=$!

wait_for() { # seconds command...
  local n=$(($1 * 10)); shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
listening() { [ -n "$(ss -ltnH "sport = :$PORT")" ]; }
k0_gone() { [ "$("$ZORQ_PROGRAM" --query api.keys | jq '[.data[] | select(.name == "k0")] | length')" = 0 ]; }

if wait_for 120 listening; then
  zt_eq "font_scale in settings.json" "$(jq .font_scale "$ZORQ_CONFIG_DIR/settings.json")" "1.25"
  zt_eq "the API listens on loopback only" "$(ss -ltnH "sport = :$PORT" | awk '{print $4}' | sort -u | tr '\n' ' ')" "127.0.0.1:$PORT "
  zt_eq "system.overview through the API" \
    "$(curl -s -H "Authorization: Bearer $K0" "http://127.0.0.1:$PORT/v1/query/system.overview" | jq -r .data.hostname)" "$(hostname)"
  if wait_for 120 k0_gone; then
    zt_eq "a revoked key is refused" \
      "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $K0" "http://127.0.0.1:$PORT/v1/query/system.overview")" "401"
  else
    zt_eq "the window revoked k0" "no" "yes"
  fi
else
  zt_eq "the API started listening" "no" "yes"
fi
wait "$WINDOW" || { echo "FAIL the window script"; exit 1; }

OUT="$ZT_DIR/out.json"
zt_eq "root font at 125 %" "$(zt_get "$OUT" .rootFont)" "17.5px"
zt_eq "reduce-motion on the root" "$(zt_get "$OUT" .reduceMotion)" "true"
KEY=$(zt_get "$OUT" .key)
zt_true "the new key was shown whole" test "${#KEY}" -gt 16
zt_eq "the key is gone once the dialog closes" "$(zt_get "$OUT" .keyAfterClose)" "false"
zt_eq "the table shows the key's prefix" "$(zt_get "$OUT" .prefixShown)" "true"
zt_eq "the key is nowhere in the config folder" "$(grep -rF -- "$KEY" "$ZORQ_CONFIG_DIR" | wc -l)" "0"
zt_eq "the configuration export exists" "$(ls "$HOME/exports" | grep -c '\.json$')" "1"
zt_true "settings.json.bak after the reset" test -f "$ZORQ_CONFIG_DIR/settings.json.bak"
zt_eq "text size after the reset" "$(zt_get "$OUT" .textSizeAfterReset)" "100%"
zt_eq "root font after the reset" "$(zt_get "$OUT" .rootFontAfterReset)" "14px"
zt_done
