// The Payer dialog's own part of the workspace state, one per workspace store: the pending attempt as last
// read, the dialog's info text and, when the attempt can no longer be settled by the terminal, why it needs
// a supervisor. The dialog's open flag lives in the store (`payerDialogOpen`), because the workspace's
// shortcuts and searches rest while it is open.
import { useSyncExternalStore } from 'react';
import type { PayerAttempt } from '../../bridge/types';
import type { WorkspaceStore } from '../frame/WorkspaceStore';

export interface PayerPanelState {
  attempt: PayerAttempt | null;
  info: string;
  supervision: string;
}

export class PayerPanel {
  private current: PayerPanelState = { attempt: null, info: '', supervision: '' };
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getState = (): PayerPanelState => this.current;

  set(changes: Partial<PayerPanelState>): void {
    this.current = { ...this.current, ...changes };
    for (const listener of [...this.listeners]) listener();
  }
}

const panels = new WeakMap<WorkspaceStore, PayerPanel>();

export function payerPanel(store: WorkspaceStore): PayerPanel {
  let panel = panels.get(store);
  if (!panel) {
    panel = new PayerPanel();
    panels.set(store, panel);
  }
  return panel;
}

export function usePayerPanel(store: WorkspaceStore): PayerPanelState {
  const panel = payerPanel(store);
  return useSyncExternalStore(panel.subscribe, panel.getState);
}
