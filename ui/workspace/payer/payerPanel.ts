// The Payer dialog's own part of the workspace state, one per workspace store: the dialog's info text and,
// when the attempt can no longer be settled by the terminal, why it needs a supervisor. The pending attempt
// itself (`payerAttempt`) and the dialog's open flag (`payerDialogOpen`) live in the store: the payment and
// the discard guard read the attempt too, and the workspace's shortcuts and searches rest while the dialog
// is open.
import { useSyncExternalStore } from 'react';
import type { WorkspaceStore } from '../frame/WorkspaceStore';

export interface PayerPanelState {
  info: string;
  supervision: string;
}

export class PayerPanel {
  private current: PayerPanelState = { info: '', supervision: '' };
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
