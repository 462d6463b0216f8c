// The history's own part of the workspace state, one per workspace store: the sale shown in the detail and
// the return under way (its sale, its type, and the request sent with no sure answer, if any). The detail's open
// flag lives in the store (`historyDetailOpen`), because the workspace's shortcuts rest while it is open.
import { useSyncExternalStore } from 'react';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Sale } from '../frame/types';
import type { ReturnType, SaleReturnRequest } from './historyRules';

export interface ReturnDraft {
  sale: Sale;
  type: ReturnType;
  /** Drawn when the dialog opens: a new dialog starts its fields again. */
  dialogId: string;
  /**
   * The request of this sale's return that was sent and got no answer saying whether the ERP applied it:
   * the dialog shows it, locked, and confirming sends it again with its key until the ERP answers.
   */
  sent?: SaleReturnRequest;
}

export interface HistoryPanelState {
  detail: Sale | null;
  returning: ReturnDraft | null;
}

export class HistoryPanel {
  private current: HistoryPanelState = { detail: null, returning: null };
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getState = (): HistoryPanelState => this.current;

  set(changes: Partial<HistoryPanelState>): void {
    this.current = { ...this.current, ...changes };
    for (const listener of [...this.listeners]) listener();
  }
}

const panels = new WeakMap<WorkspaceStore, HistoryPanel>();

export function historyPanel(store: WorkspaceStore): HistoryPanel {
  let panel = panels.get(store);
  if (!panel) {
    panel = new HistoryPanel();
    panels.set(store, panel);
  }
  return panel;
}

export function useHistoryPanel(store: WorkspaceStore): HistoryPanelState {
  const panel = historyPanel(store);
  return useSyncExternalStore(panel.subscribe, panel.getState);
}
