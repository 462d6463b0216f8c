#!/usr/bin/env bash
# Scripted check of a running erp-sim with curl: login -> refresh with the cookie only -> bind a
# terminal -> snapshot -> open cash -> sale -> finalise with NFC-e -> DANFC-e receipt.
#   erp-sim/demo-flow.sh [BASE_URL]   (default http://127.0.0.1:3001/api; demo logins of demo-data.json)
set -euo pipefail
B="${1:-http://127.0.0.1:3001/api}"
DEVICE="demo0000demo0000demo0000demo0000"
JAR="$(mktemp)"; OUT="$(mktemp -d)"
trap 'rm -f "$JAR"' EXIT
J='content-type: application/json'
field() { python3 -c "import sys,json; d=json.load(sys.stdin); print(eval(sys.argv[1]))" "$1"; }

curl -sf -c "$JAR" -H "$J" -d '{"email":"operador@aurora.demo","password":"caixa-demo-2026"}' "$B/auth/login" >/dev/null
echo "login ok"
TOKEN=$(curl -sf -b "$JAR" -c "$JAR" -X POST -H "$J" -d '{}' "$B/auth/refresh" | field 'd["accessToken"]')
echo "refresh (cookie only) ok"
H=(-H "authorization: Bearer $TOKEN" -H "x-device-id: $DEVICE" -H "$J")
curl -sf "${H[@]}" -d "{\"deviceId\":\"$DEVICE\",\"installationId\":\"demo\",\"deviceName\":\"curl\",\"appVersion\":\"0.1.23\"}" \
  "$B/terminals/trm-centro-02/register-device" >/dev/null
echo "snapshot products: $(curl -sf "${H[@]}" "$B/sync/bootstrap/trm-centro-02" | field 'len(d["products"])')"
CASH=$(curl -s "${H[@]}" "$B/pos/cash-sessions/current/trm-centro-02" | field 'd.get("id","")')
if [ -z "$CASH" ]; then
  CASH=$(curl -sf "${H[@]}" -d "{\"terminalId\":\"trm-centro-02\",\"warehouseId\":\"wh-centro-loja\",\"openingAmount\":100,\"idempotencyKey\":\"$(python3 -c 'import uuid;print(uuid.uuid4())')\"}" \
    "$B/pos/cash-sessions/open" | field 'd["id"]')
fi
echo "cash session $CASH"
SALE=$(python3 -c 'import uuid;print(uuid.uuid4())')
curl -sf "${H[@]}" -d "{\"id\":\"$SALE\",\"terminalId\":\"trm-centro-02\",\"cashSessionId\":\"$CASH\",\"salesChannelId\":\"ch-centro-balcao\",\"idempotencyKey\":\"$SALE\"}" "$B/pos/sales" >/dev/null
TOTAL=$(curl -sf "${H[@]}" -d '{"productId":"prd-00123","unitId":"un","quantity":2}' "$B/pos/sales/$SALE/items" | field 'd["total"]')
echo "sale $SALE total $TOTAL"
curl -sf "${H[@]}" -d "{\"idempotencyKey\":\"fin-$SALE\",\"payments\":[{\"method\":\"CASH\",\"amount\":$TOTAL,\"tenderedAmount\":100,\"metadata\":{},\"idempotencyKey\":\"pay-$SALE\"}],\"issueFiscal\":true}" \
  "$B/pos/sales/$SALE/finalize" | field '(d["status"], d["changeAmount"], d["fiscalRequest"]["status"])'
curl -sf "${H[@]}" "$B/pos/sales/$SALE/receipt" > "$OUT/receipt.json"
python3 - "$OUT" <<'PY'
import base64, json, struct, sys
out = sys.argv[1]
g = json.load(open(out + "/receipt.json"))["graphic"]
pdf, png = base64.b64decode(g["pdfBase64"]), base64.b64decode(g["pngBase64"])
open(out + "/danfce.pdf", "wb").write(pdf); open(out + "/danfce.png", "wb").write(png)
print("receipt", g["kind"], "pdf", pdf[:5].decode(), "png %dx%d" % struct.unpack(">II", png[16:24]), "->", out)
PY
