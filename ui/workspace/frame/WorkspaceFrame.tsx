// The frame of the sale workspace: navigation bar, error banner and notice, the current view, the
// diagnostics strip, the finalising overlay, the prompt dialog and the calculator. `useWorkspace` runs the
// workspace's start-up step and keeps the store in step with the root's inputs: refresh on connectivity,
// snapshot and terminal changes and after the outbox delivered events, the offline notice (and the ERP calls
// still waiting giving way), the scanner's reads (queued, each handled once, in order), the workspace's
// shortcuts on the window, and its answer to "may the window close now?" (registered with the core while
// mounted).
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { keyCap, runCommand } from '../../core/commands/command';
import { createKeyDispatcher } from '../../core/commands/keyDispatcher';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { updateStatusText } from '../../core/shell/shellRules';
import { unsyncedTotal } from '../../core/sync/counters';
import { messageTone, toneClass } from '../../core/tone/tone';
import { Calculator } from '../format/Calculator';
import { formatMoney } from '../format/format';
import { closeStateOf, discardOpenSale } from './closeState';
import {
  openCalculatorCommand,
  showCashCommand,
  showHistoryCommand,
  showSaleCommand,
  type WorkspaceCommand,
} from './frameCommands';
import { PromptDialog } from './PromptDialog';
import { ScanQueue, type ScanHandler } from './scanQueue';
import './frame.css';
import {
  NOTICE_CLEAR_MS,
  OFFLINE_NOTICE,
  WorkspaceStore,
  type DiscardGuard,
  type WorkspaceEnvironment,
  type WorkspaceViewName,
} from './WorkspaceStore';

export { NOTICE_CLEAR_MS };

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock']);

/**
 * Clears a notice `NOTICE_CLEAR_MS` after it was last set: a new text, or the same text set again (a new
 * `serial`), starts the time over.
 */
export function useNoticeClearing(notice: string, onNotice: (notice: string) => void, serial = 0): void {
  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => onNotice(''), NOTICE_CLEAR_MS);
    return () => clearTimeout(timer);
  }, [notice, onNotice, serial]);
}

export interface WorkspaceWiring {
  /** Every shortcut of the workspace (frame and features), dispatched from the window. */
  commands: readonly WorkspaceCommand[];
  /** A scanner read to search for (the sale feature's search); false when its item was not added. */
  onBarcode: ScanHandler;
  /** Reasons to keep the current sale when the operator asks for a new one (see WorkspaceStore.requestNewSale). */
  discardGuards?: readonly DiscardGuard[];
  /** Runs once when the workspace starts (the payment takes up a sale whose card rows were kept). */
  onStart?(store: WorkspaceStore): void | Promise<void>;
  /** Runs each time the workspace is online again after being offline (work the start kept for the ERP). */
  onOnline?(store: WorkspaceStore): void | Promise<void>;
  environment?: WorkspaceEnvironment;
}

/** The one store of a mounted workspace, kept in step with the root's inputs. */
export function useWorkspace(inputs: WorkspaceInputs, wiring: WorkspaceWiring): WorkspaceStore {
  const [store] = useState(() => new WorkspaceStore(inputs, wiring.environment));
  // Assigned while rendering, so the children drawn in this pass already read the new inputs.
  store.inputs = inputs;
  store.discardGuards = wiring.discardGuards ?? [];
  const wiringRef = useRef(wiring);
  wiringRef.current = wiring;

  useEffect(() => {
    void wiringRef.current.onStart?.(store);
  }, [store]);

  const { online, offlineSnapshot, terminalId, businessUnitId, companyId } = inputs;
  useEffect(() => {
    void store.refresh({ background: true });
  }, [store, online, offlineSnapshot, terminalId, businessUnitId, companyId]);

  // Once the probe says offline no step waits for the ERP: the calls still waiting give way to the offline path.
  const wasOnline = useRef(online);
  useEffect(() => {
    const back = online && !wasOnline.current;
    wasOnline.current = online;
    if (back) void wiringRef.current.onOnline?.(store);
  }, [store, online]);

  useEffect(() => {
    if (online) return;
    store.wentOffline();
    store.setNotice(OFFLINE_NOTICE);
  }, [store, online]);

  useEffect(() => {
    void store.reportInterruptedFinalizations();
  }, [store]);

  // Events the outbox delivered change the ERP's view (a session opened offline, sales made offline), and
  // the refresh made on reconnecting may have read it before they arrived: read it again once they have.
  const unsynced = unsyncedTotal(inputs.sync);
  const unsyncedBefore = useRef(unsynced);
  useEffect(() => {
    const delivered = unsynced < unsyncedBefore.current;
    unsyncedBefore.current = unsynced;
    if (online && delivered) void store.refresh({ background: true });
  }, [store, online, unsynced]);

  const [scans] = useState(() => new ScanQueue(store, () => wiringRef.current.onBarcode));
  useEffect(() => {
    scans.resume();
    return () => scans.stop();
  }, [scans]);
  const { code, sequence } = inputs.barcodeEvent;
  useEffect(() => {
    // The next item is on its way: the last sale's change has been handed over.
    if (store.state.lastChange) store.set({ lastChange: null });
    void scans.receive({ code, sequence });
  }, [store, scans, code, sequence]);

  const { registerCloseGuard } = inputs;
  useEffect(() => registerCloseGuard({
    state: () => closeStateOf(store),
    discard: () => discardOpenSale(store),
  }), [store, registerCloseGuard]);

  useEffect(() => {
    const dispatch = createKeyDispatcher(wiringRef.current.commands, () => store);
    const onKey = (event: KeyboardEvent) => {
      // Any key but a lone modifier puts the last sale's change away.
      if (store.state.lastChange && !MODIFIER_KEYS.has(event.key)) store.set({ lastChange: null });
      void dispatch(event);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);

  const noticeSerial = useSyncExternalStore(store.subscribe, () => store.state.noticeSerial);
  useNoticeClearing(inputs.notice, inputs.onNotice, noticeSerial);
  return store;
}

export function useWorkspaceState(store: WorkspaceStore) {
  return useSyncExternalStore(store.subscribe, store.getState);
}

const NAV_COMMANDS: readonly [WorkspaceViewName, WorkspaceCommand][] = [
  ['SALE', showSaleCommand],
  ['CASH', showCashCommand],
  ['HISTORY', showHistoryCommand],
];

export function WorkspaceFrame({
  store,
  views,
  diagnosticsSlot,
}: {
  store: WorkspaceStore;
  views: Record<WorkspaceViewName, ReactNode>;
  /** Shown first in the diagnostics strip ("Consultar pendência Payer" when it applies). */
  diagnosticsSlot?: ReactNode;
}) {
  const state = useWorkspaceState(store);
  const { inputs } = store;
  const cash = state.currentCash;
  const devicesInError = inputs.deviceHealth.filter((health) => health.status === 'ERROR').length;
  return (
    <div className="pos-workspace">
      <nav className="pos-nav">
        {NAV_COMMANDS.map(([view, command]) => (
          <button
            key={command.name}
            type="button"
            className={state.view === view ? 'active' : undefined}
            aria-pressed={state.view === view}
            disabled={store.shortcutsBlocked()}
            onClick={() => runCommand(command, store)}
          >
            {keyCap(command)}
          </button>
        ))}
        <button type="button" className="secondary" onClick={() => runCommand(openCalculatorCommand, store)}>
          {keyCap(openCalculatorCommand)}
        </button>
        {cash
          ? <span className="cash-open">Caixa aberto · {cash.operator?.name ?? ''}</span>
          : <span className="cash-closed">Caixa fechado</span>}
      </nav>
      {state.error && (
        <div className="pos-error" role="alert">
          <span>{state.error}</span>
          <button
            type="button"
            aria-label="Fechar erro"
            onClick={() => {
              store.setError('');
              store.focusCode();
            }}
          >
            ×
          </button>
        </div>
      )}
      {!state.error && inputs.notice && (
        <div className={`pos-notice ${toneClass(messageTone(inputs.notice))}`} role="status">
          <span>{inputs.notice}</span>
          <button
            type="button"
            aria-label="Fechar aviso"
            onClick={() => {
              inputs.onNotice('');
              store.focusCode();
            }}
          >
            ×
          </button>
        </div>
      )}
      {state.lastChange && (
        <div className="pos-change" role="status">
          <span className="pos-change-label">Troco</span>
          <strong>{formatMoney(state.lastChange.amount)}</strong>
          <small>Venda {state.lastChange.saleNumber} · some ao bipar o próximo item ou apertar uma tecla</small>
        </div>
      )}
      <div className="pos-view">{views[state.view]}</div>
      <footer className="pos-diagnostics">
        {diagnosticsSlot}
        <span>{inputs.sync.pending} sincronizações pendentes</span>
        <span>{updateStatusText(inputs.updateLabel)}</span>
        <span>{devicesInError} dispositivos com erro</span>
      </footer>
      {state.showFinalizingOverlay && (
        <div className="pos-finalizing" role="status">
          <strong>Concluindo a venda…</strong>
          <span>Aguarde o pagamento e os comprovantes. Não feche o PDV.</span>
        </div>
      )}
      {state.prompt && <PromptDialog key={state.prompt.id} store={store} prompt={state.prompt} />}
      {state.calculatorOpen && <Calculator onClose={() => store.set({ calculatorOpen: false })} />}
    </div>
  );
}
