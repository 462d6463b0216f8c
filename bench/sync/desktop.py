#!/usr/bin/env python3
"""Sync drain through the native store: N offline sales (SALE_COMPLETED, after one CASH_OPENED) stored in the
desktop terminal's outbox through the page's bridge (enqueue_sync_event, as the workspace stores a sale
finalised offline), then delivered by the terminal's own sync loop to the ERP stand-in.

usage: dbus-run-session -- python3 bench/sync/desktop.py BINARY ERP_SIM [--sales N]

The events go in while the operator is logged out (no sync loop runs then); the loop starts with the next login
and sends its first batch at once. Figures, taken in the page (a wrapper around fetch notes each POST
/sync/events with its start, its size and the time the ERP took to answer):
- drain: from the first batch sent to the last outcome stored (the outbox reports nothing pending), against
  the pacing floor the loop sets: a cycle every SYNC_LOOP_INTERVAL_MS after the previous one ends, so
  (batches - 1) intervals between the first and the last batch;
- the terminal's own work per cycle: the time between two batch starts, less the interval and the ERP's
  answer to the first (reading the due events, storing each outcome, the counters and failure list, renders);
- events lost and duplicated at the ERP (its /__sim/state).
Figures only: it never fails on time.
"""
import argparse
import json
import os
import statistics
import sys
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))
from desktop_env import (configure_before_login, Desktop, ErpSim, WebDriver, invoke, login_and_activate, page_answers,  # noqa: E402
                         submit_access_screen, wait_for)

# The loop's pacing, as the interface sets it (ui/core/sync): 50 events per cycle, a cycle every 5 s.
BATCH = 50
INTERVAL_MS = 5_000
CENTRO_01 = {"companyId": "cmp-aurora", "businessUnitId": "bu-centro", "terminalId": "trm-centro-01",
             "warehouseId": "wh-centro-loja"}
ENQUEUE_CHUNK = 100

# Notes every POST /sync/events the page sends: when it started, how many events it carried and when the
# ERP's answer was read (page clock, ms).
RECORD_BATCHES = """
if (!window.__batches) {
  window.__batches = [];
  const send = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    if (!url.endsWith('/sync/events') || !init || init.method !== 'POST') return send(input, init);
    const row = { at: performance.now(), events: 0, erpMs: null };
    try { row.events = JSON.parse(init.body).events.length; } catch (e) { row.events = -1; }
    window.__batches.push(row);
    const response = await send(input, init);
    await response.clone().text();
    row.erpMs = performance.now() - row.at;
    return response;
  };
}
return true;
"""

# Stores a chunk of events through the bridge one after the other, as the workspace does; answers the time taken.
ENQUEUE = """
const [events, done] = arguments;
const started = performance.now();
(async () => {
  for (const { event, aggregate } of events) {
    await window.__TAVRIN_IPC__.invoke('enqueue_sync_event', { event, aggregatePayloadJson: JSON.stringify(aggregate) });
  }
})().then(() => done({ ok: true, ms: performance.now() - started }), (error) => done({ ok: false, error: String(error) }));
"""


# Where a cycle's time goes in the host: each store command the loop uses, timed from the page one call after
# the other (the bridge's round trip and the store's work). complete_sync_event stores APPLIED again on rows
# already delivered (one more attempt on a SYNCED row), after the ERP's state was read.
PROBE = """
const [ids, done] = arguments;
const ipc = window.__TAVRIN_IPC__;
const timed = async (call) => { const t = performance.now(); await call(); return performance.now() - t; };
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
(async () => {
  const figures = {};
  const rounds = async (name, count, call) => {
    const times = [];
    for (let i = 0; i < count; i += 1) times.push(await timed(() => call(i)));
    figures[name] = median(times);
  };
  await rounds('get_sync_status', 20, () => ipc.invoke('get_sync_status', {}));
  await rounds('get_due_sync_events(50)', 10, () => ipc.invoke('get_due_sync_events', { limit: 50 }));
  await rounds('list_failed_sync_events(100)', 10, () => ipc.invoke('list_failed_sync_events', { limit: 100 }));
  await rounds('complete_sync_event', ids.length, (i) => ipc.invoke('complete_sync_event', {
    eventId: ids[i], status: 'APPLIED', error: null, conflictCode: null, nextAttemptAt: null,
    resultJson: JSON.stringify({ eventId: ids[i], status: 'APPLIED', retryable: false }) }));
  return figures;
})().then((figures) => done({ ok: true, figures }), (error) => done({ ok: false, error: String(error) }));
"""


def outbox_event(record, event_type, payload, aggregate_id):
    now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    session = record["session"]
    return {
        "eventId": str(uuid.uuid4()),
        "aggregateId": aggregate_id,
        "aggregateType": "CashSession" if event_type.startswith("CASH") else "Sale",
        "eventType": event_type,
        "payload": payload,
        "tenantId": session["tenantId"],
        "companyId": CENTRO_01["companyId"],
        "businessUnitId": CENTRO_01["businessUnitId"],
        "terminalId": CENTRO_01["terminalId"],
        "userId": session["userId"],
        "deviceId": record["device"]["deviceId"],
        "occurredAt": now,
        "createdAt": now,
        "idempotencyKey": str(uuid.uuid4()),
    }


def bench_events(record, sales):
    """(event, the aggregate's local state) pairs: one CASH_OPENED, then the sales paid in cash."""
    cash_id = str(uuid.uuid4())
    opened = {"cashSessionId": cash_id, "warehouseId": CENTRO_01["warehouseId"], "openingAmount": 100}
    rows = [(outbox_event(record, "CASH_OPENED", opened, cash_id), dict(opened, id=cash_id, status="OPEN"))]
    for i in range(sales):
        sale_id = str(uuid.uuid4())
        payload = {
            "saleId": sale_id,
            "number": f"OFF-BENCH-{i + 1:05d}",
            "cashSessionId": cash_id,
            "items": [{"productId": "prd-00102", "unitId": "un", "warehouseId": CENTRO_01["warehouseId"],
                       "quantity": 1, "unitPrice": 23.36}],
            "originalSubtotal": 23.36,
            "promotionDiscount": 0,
            "manualDiscount": 0,
            "total": 23.36,
            "payments": [{"method": "CASH", "amount": 23.36, "tenderedAmount": 30}],
        }
        rows.append((outbox_event(record, "SALE_COMPLETED", payload, sale_id), dict(payload, id=sale_id, status="FINALIZED")))
    return rows


def configure(wd, erp):
    """The stand-in's address, no automatic printing; the page is loaded again to use it."""
    if not configure_before_login(wd, erp, autoPrintNonFiscal=False, autoPrintFiscal=False)["ok"]:
        raise SystemExit("the configuration was not saved")


def log_in(wd, erp):
    submit_access_screen(wd, erp)
    wait_for(lambda: wd.execute("return !!document.querySelector('.pos-nav')"), 60, "the sale workspace")


def sync_status(wd):
    answer = invoke(wd, "get_sync_status")
    if not answer["ok"]:
        raise SystemExit(f"get_sync_status failed: {answer['error']}")
    return answer["value"]


def median(values):
    return statistics.median(values) if values else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("erp_sim")
    parser.add_argument("--sales", type=int, default=2000)
    options = parser.parse_args()
    if options.sales < BATCH:
        parser.error(f"--sales must be at least {BATCH}: the pacing figure needs two batches or more")
    binary, erp_sim = os.path.abspath(options.binary), os.path.abspath(options.erp_sim)

    with Desktop(), ErpSim(erp_sim) as erp:
        wd = WebDriver(binary)
        try:
            configure(wd, erp)
            login_and_activate(wd, erp)
            record = invoke(wd, "bootstrap")["value"]
            rows = bench_events(record, options.sales)

            # Logged out no sync loop runs: the whole outbox is in place before the first cycle.
            wd.click("button.header-logout-button")
            wait_for(lambda: page_answers(wd, "return !!document.querySelector('input[name=password]')"), 60,
                     "the login form after the logout")
            enqueue_ms = 0.0
            for start in range(0, len(rows), ENQUEUE_CHUNK):
                chunk = [{"event": event, "aggregate": aggregate} for event, aggregate in rows[start:start + ENQUEUE_CHUNK]]
                answer = wd.execute_async(ENQUEUE, chunk)
                if not answer["ok"]:
                    raise SystemExit(f"enqueue_sync_event failed: {answer['error']}")
                enqueue_ms += answer["ms"]
            status = sync_status(wd)
            if status["pending"] != len(rows):
                raise SystemExit(f"the outbox holds {status['pending']} pending events, not {len(rows)}")

            wd.execute(RECORD_BATCHES)
            log_in(wd, erp)
            sent = lambda: wd.execute("return window.__batches.reduce((n, b) => n + Math.max(0, b.events), 0)")  # noqa: E731
            wait_for(lambda: sent() >= len(rows), options.sales * 1.0 + 600, "every event sent", interval=1.0)
            wait_for(lambda: sync_status(wd)["pending"] == 0, 120, "nothing pending in the outbox", interval=0.1)
            drained_at = wd.execute("return performance.now()")
            batches = wd.execute("return window.__batches")
            status = sync_status(wd)
            erp_state = erp.get("/__sim/state")
            probe = wd.execute_async(PROBE, [event["eventId"] for event, _ in rows[1:BATCH + 1]])
        finally:
            wd.close()

    ids = {event["eventId"] for event, _ in rows}
    at_erp = [e for e in erp_state["events"] if e.get("eventId") in ids]
    unique = {e["eventId"] for e in at_erp}
    sales_at_erp = [s for s in erp_state["sales"] if str(s.get("number", "")).startswith("OFF-BENCH-")]
    lost = len(rows) - len(unique)
    duplicates = len(at_erp) - len(unique) + len(sales_at_erp) - len({s["id"] for s in sales_at_erp})

    delivering = [b for b in batches if b["events"] > 0]
    drain_ms = drained_at - delivering[0]["at"]
    floor_ms = (len(delivering) - 1) * INTERVAL_MS
    gaps = [b["at"] - a["at"] for a, b in zip(delivering, delivering[1:])]
    terminal = [b["at"] - a["at"] - INTERVAL_MS - a["erpMs"] for a, b in zip(delivering, delivering[1:])]
    erp_ms = [b["erpMs"] for b in delivering if b["erpMs"] is not None]
    last_cycle = drained_at - delivering[-1]["at"] - (delivering[-1]["erpMs"] or 0)

    print(f"machine: {os.cpu_count()} cores, load average {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print(f"events: {len(rows)} (1 CASH_OPENED + {options.sales} SALE_COMPLETED), stored through the bridge in "
          f"{enqueue_ms / 1000:.1f} s ({enqueue_ms / len(rows):.1f} ms each)")
    print(f"batches with events: {len(delivering)} (pacing: {-(-len(rows) // BATCH)} of {BATCH}); "
          f"sizes {sorted({b['events'] for b in delivering})}")
    print(f"drain from the first batch to the last outcome stored: {drain_ms / 1000:.1f} s; pacing floor "
          f"{floor_ms / 1000:.1f} s ({len(delivering) - 1} intervals of {INTERVAL_MS / 1000:.0f} s); "
          f"ratio {drain_ms / floor_ms:.3f}x")
    print(f"between batches: median {median(gaps) / 1000:.2f} s; ERP answer per batch: median {median(erp_ms):.0f} ms, "
          f"max {max(erp_ms):.0f} ms")
    print(f"terminal's own work per cycle: median {median(terminal):.0f} ms, max {max(terminal):.0f} ms "
          f"(last cycle, answer to nothing pending: {last_cycle:.0f} ms)")
    if probe["ok"]:
        print("store commands through the bridge, one after the other (median ms): "
              + ", ".join(f"{name} {ms:.1f}" for name, ms in probe["figures"].items()))
    else:
        print(f"store commands not timed: {probe['error']}")
    print(f"at the ERP: lost {lost}, duplicates {duplicates}; outbox after: {json.dumps(status)}")
    print(f"BENCH sync_drain_native_over_pacing {drain_ms / floor_ms:.3f} x <=1.05")
    print(f"BENCH sync_cycle_native_terminal_work {median(terminal):.0f} ms <=250")
    print(f"BENCH sync_drain_native_lost {lost} events =0")
    print(f"BENCH sync_drain_native_duplicates {duplicates} events =0")


if __name__ == "__main__":
    main()
