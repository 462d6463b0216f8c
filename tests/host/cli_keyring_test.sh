#!/usr/bin/env bash
# The CLI opens the store exactly as the host does: key from a real Secret Service keyring
# (gnome-keyring in a private D-Bus session), store in a fresh data folder.
set -euo pipefail
CLI="$1"
if [ -z "${TAVRIN_IN_BUS:-}" ]; then
  export TAVRIN_IN_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

export HOME; HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data"
export TAVRIN_PDV_CONFIG="$HOME/no-system-config.conf"  # the machine's /etc configuration stays out of it
trap 'rm -rf "$HOME"' EXIT
printf '%s' test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
STORE="$XDG_DATA_HOME/com.vexlor.pdv/vexlor-pdv.sqlite3"
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then echo "ok   - $1"; else echo "FAIL - $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1)); fi
}
run() {  # run ARGS... -> "exit|stdout|stderr"
  local out err code
  out="$(mktemp)"; err="$(mktemp)"
  set +e; "$CLI" "$@" >"$out" 2>"$err"; code=$?; set -e
  echo "$code|$(cat "$out")|$(cat "$err")"
  rm -f "$out" "$err"
}
event='{"event":{"eventId":"e1","aggregateId":"s1","aggregateType":"Sale","eventType":"SALE_COMPLETED","payload":{"total":12.5},"tenantId":"t","companyId":"c","businessUnitId":"b","terminalId":"tm","userId":"u","deviceId":"d","occurredAt":"2026-12-01T10:00:00Z","createdAt":"2026-12-01T10:00:00Z","idempotencyKey":"k1"}}'

check "first start creates key and store" '0|{"pending":0,"failed":0,"deadLetter":0,"lastSyncedAt":null,"lastAttemptAt":null}|' "$(run get_sync_status)"
check "store file is encrypted" "no" "$(head -c 15 "$STORE" | grep -q 'SQLite format 3' && echo yes || echo no)"
DATA="$(dirname "$STORE")"
not_private() { find "$DATA" \( -type d ! -perm 700 \) -o \( -type f ! -perm 600 \) | sed "s|$HOME/||" | xargs; }
check "the first start leaves the data folder and its files private (0700, 0600)" "" "$(not_private)"
check "the data folder holds the store and its lock files" "yes" \
  "$([ "$(find "$DATA" -type f | wc -l)" -ge 2 ] && echo yes || echo no)"
chmod 755 "$DATA"; chmod 644 "$DATA"/*
check "a start tightens the modes an earlier version left looser" '0|' "$(run get_sync_status | cut -d'|' -f1)|$(not_private)"
check "enqueue answers the sequence" "0|1|" "$(run enqueue_sync_event "$event")"
check "enqueue again is idempotent" "0|1|" "$(run enqueue_sync_event "$event")"
check "a later process reads with the same key" "0|1|" "$(run get_due_sync_events '{"limit":10}' | sed -E 's/^0\|\[\{"eventId":"e1".*"sequence":([0-9]+).*/0|\1|/')"
check "argument error on stderr, exit 1" '1||argumento `limit` inválido no comando `list_local_logs`: campo ausente' "$(run list_local_logs '{}')"
check "unknown command, exit 1" '1||comando `bootstrap_all` não encontrado' "$(run bootstrap_all)"
check "malformed JSON, exit 1" '1||argumentos JSON inválidos para o comando `get_sync_status`' "$(run get_sync_status '{nope')"

# A locked keyring must read as a failure, never as "no key yet": a new key would lock the store out.
before="$(sha256sum "$STORE")"
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null
locked="$(run get_sync_status)"
check "locked keyring stops the start (exit 2)" "2|" "$(echo "$locked" | cut -d'|' -f1-2)"
locked_message="$(echo "$locked" | cut -d'|' -f3)"
echo "     (locked keyring answered: $locked_message)"
check "locked keyring message" "yes" \
  "$([[ "$locked_message" == "Cofre seguro: Não foi possível recuperar a chave local no cofre do sistema: "* ]] && echo yes || echo no)"
check "the locked keyring is named as such, with what to do, and no bus path" "yes|no" \
  "$([[ "$locked_message" == *"o chaveiro padrão desta sessão está bloqueado. Desbloqueie-o"* ]] && echo yes || echo no)|$([[ "$locked_message" == */org/freedesktop* ]] && echo yes || echo no)"
check "store untouched while locked" "$before" "$(sha256sum "$STORE")"
printf '%s' test-password | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1
sleep 1
check "after unlocking, the same key opens the store" "0|1|" "$(run get_due_sync_events '{"limit":10}' | sed -E 's/^0\|\[\{"eventId":"e1".*"sequence":([0-9]+).*/0|\1|/')"

# "-" reads the JSON arguments from standard input: a document larger than the 128 KiB the kernel
# takes in one command-line argument goes in whole and comes back whole.
printf '%s' "$event" | python3 -c 'import json, sys
d = json.load(sys.stdin); e = d["event"]
e.update(eventId="e-big", idempotencyKey="k-big", payload={"note": "x" * 300000})
json.dump(d, open(sys.argv[1], "w"))' "$HOME/big.json"
check "the document is larger than 128 KiB" "yes" "$([ "$(wc -c <"$HOME/big.json")" -gt 131072 ] && echo yes || echo no)"
check "arguments from standard input" "0|2|" "$(run enqueue_sync_event - <"$HOME/big.json")"
check "the whole document was stored" "e-big 300000" \
  "$(run get_due_sync_events '{"limit":10}' | cut -d'|' -f2 | python3 -c 'import json,sys; e=json.load(sys.stdin)[1]; print(e["eventId"], len(e["payload"]["note"]))')"
check "malformed JSON from standard input, exit 1" '1||argumentos JSON inválidos para o comando `get_sync_status`' \
  "$(printf '{nope' | run get_sync_status -)"
before="$(sha256sum "$STORE")"  # the file as the lost-key checks below must leave it

# Key item deleted: a new key is stored, and the old file is refused, untouched.
secret-tool clear service com.tavrin.pdv account tlevij-phnsbb-njr-r7
lost="$(run get_sync_status)"
check "lost key: exit 2 with the SQLite message" \
  "2||SQLite: O banco local está criptografado, mas a chave do cofre do sistema não o desbloqueou: file is not a database" "$lost"
check "lost key: file untouched" "$before" "$(sha256sum "$STORE")"
check "lost key: a new key item exists" "32" "$(secret-tool lookup service com.tavrin.pdv account tlevij-phnsbb-njr-r7 | wc -c)"

# The machine's configuration file: a new store starts with the ERP address it names; a mistake in it stops
# the start with the file and the line.
conf="$HOME/tavrin-pdv.conf"
printf '# loja\nerp_origin = https://erp.loja-exemplo.com.br/\n' >"$conf"
check "a new store starts with the configured ERP address" "https://erp.loja-exemplo.com.br/api" \
  "$(TAVRIN_PDV_CONFIG="$conf" XDG_DATA_HOME="$HOME/configured" "$CLI" bootstrap | python3 -c 'import json,sys; print(json.load(sys.stdin)["configuration"]["apiBaseUrl"])')"
printf 'kiosk = talvez\n' >"$conf"
check "a mistake in the configuration stops the start" \
  "2||Configuração do sistema $conf, linha 1: kiosk aceita sim ou não (true ou false), e não \"talvez\"" \
  "$(TAVRIN_PDV_CONFIG="$conf" XDG_DATA_HOME="$HOME/configured" run get_sync_status)"

# No keyring service to reach at all (here: no session bus): said in words, with what to do.
no_service="$(DBUS_SESSION_BUS_ADDRESS="unix:path=$HOME/no-bus" XDG_DATA_HOME="$HOME/no-service" run get_sync_status)"
check "no keyring service: exit 2, named, no bus path" "2|yes|no" \
  "${no_service%%|*}|$([[ "$no_service" == *"nenhum chaveiro do sistema (serviço Secret Service"* ]] && echo yes || echo no)|$([[ "$no_service" == */org/freedesktop* ]] && echo yes || echo no)"

# A fresh session whose keyring service has no default keyring at all (an automatic-login user on a new
# machine): the start says what is missing and what to do, in words, never with the bus's object path; once
# tavrin-pdv-keyring has made a default keyring without a password, the same start succeeds.
KEYRING_HELPER="$(dirname "$0")/../../packaging/tavrin-pdv-keyring"
fresh="$(mktemp -d)"
no_default="$(HOME="$fresh" XDG_DATA_HOME="$fresh/data" dbus-run-session -- bash -c '
  gnome-keyring-daemon --components=secrets --daemonize >/dev/null 2>&1; sleep 0.5
  "$1" get_sync_status >/dev/null 2>"$HOME/err"; echo "first=$?|$(cat "$HOME/err")"
  /usr/bin/python3 "$2" >/dev/null 2>&1; echo "helper=$?"
  "$1" get_sync_status >/dev/null 2>"$HOME/err"; echo "after=$?|$(cat "$HOME/err")"
' _ "$CLI" "$KEYRING_HELPER" 2>/dev/null)"
rm -rf "$fresh"
first="$(echo "$no_default" | sed -n 's/^first=//p')"
echo "     (no default keyring answered: $first)"
check "no default keyring stops the start (exit 2)" "2" "${first%%|*}"
check "no default keyring: named, with what to do, and no bus path" "yes|yes|no" \
  "$([[ "$first" == *"esta sessão não tem um chaveiro padrão"* ]] && echo yes || echo no)|$([[ "$first" == *tavrin-pdv-keyring* ]] && echo yes || echo no)|$([[ "$first" == */org/freedesktop* ]] && echo yes || echo no)"
check "tavrin-pdv-keyring makes a default keyring the start then uses" "helper=0|after=0|" \
  "$(echo "$no_default" | grep -E '^(helper|after)=' | paste -sd'|')"

echo "cli_keyring: $failures failure(s)"
[ "$failures" -eq 0 ]
