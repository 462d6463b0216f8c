#!/usr/bin/env bash
# The manager PIN lock-out holds across processes: 30 CLI runs with a wrong PIN at the same time
# against one store check at most 5 PINs; every other run is refused by the lock-out, and nothing
# fails for a busy store. Key from a real Secret Service keyring, as the host opens the store.
set -euo pipefail
CLI="$1"
if [ -z "${TAVRIN_IN_BUS:-}" ]; then
  export TAVRIN_IN_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

export HOME; HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/data"
trap 'rm -rf "$HOME"' EXIT
printf '%s' test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then echo "ok   - $1"; else echo "FAIL - $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1)); fi
}

# One discount approver whose PIN is 12345678 (scrypt N=16384, r=8, p=1, as the ERP sends it).
python3 - "$HOME/snapshot.json" <<'PY'
import base64, hashlib, json, sys
b64 = lambda b: base64.urlsafe_b64encode(b).decode().rstrip("=")
salt = b"0123456789abcdef"
digest = hashlib.scrypt(b"12345678", salt=salt, n=16384, r=8, p=1, maxmem=64 * 1024 * 1024, dklen=32)
snapshot = {"terminalId": "tm", "tenantId": "t", "generatedAt": "2026-12-01T10:00:00Z", "users": [],
            "discountApprovers": [{"id": "mgr-1", "name": "Gerente", "pinHash": f"scrypt$16384$8$1${b64(salt)}${b64(digest)}"}]}
json.dump({"terminalId": "tm", "payloadJson": json.dumps(snapshot)}, open(sys.argv[1], "w"))
PY
"$CLI" save_sync_snapshot - <"$HOME/snapshot.json" >/dev/null

mkdir "$HOME/runs"
pids=()
for i in $(seq 1 30); do
  ( set +e; "$CLI" verify_administrative_pin '{"pin":"87654321"}' >"$HOME/runs/$i.out" 2>"$HOME/runs/$i.err"
    echo $? >"$HOME/runs/$i.code" ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

answers="$(cat "$HOME"/runs/*.err | sort | uniq -c | sed -E 's/^ +//')"
echo "     answers of the 30 runs:"; echo "$answers" | sed 's/^/       /'
checked="$(cat "$HOME"/runs/*.err | grep -c '^PIN inválido' || true)"
check "exactly 5 wrong PINs were checked" "5" "$checked"
check "one of them locked the PIN" "1" "$(grep -l 'Autorização bloqueada por 15 minutos' "$HOME"/runs/*.err | wc -l)"
check "the other 25 met the lock-out" "25" "$(grep -l '^PIN bloqueado por 15 minutos após tentativas inválidas$' "$HOME"/runs/*.err | wc -l)"
check "every run was refused (exit 1), none answered" "30" "$(cat "$HOME"/runs/*.code | grep -c '^1$' || true)"
check "the countdown went 4, 3, 2, 1" "1 1 1 1" \
  "$(for n in 4 3 2 1; do grep -l "Restam $n tentativa(s)" "$HOME"/runs/*.err | wc -l; done | xargs)"

set +e
right="$("$CLI" verify_administrative_pin '{"pin":"12345678"}' 2>&1)"; code=$?
set -e
check "the right PIN is refused while locked out" "1|PIN bloqueado por 15 minutos após tentativas inválidas" "$code|$right"

echo "cli_pin_lockout: $failures failure(s)"
[ "$failures" -eq 0 ]
