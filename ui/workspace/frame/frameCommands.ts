// The workspace's view shortcuts. They rest while a finalisation, a dialog or a prompt is open; F1, F2, F9,
// F11 and Escape belong to the application root.
import { keyIs, type Command } from '../../core/commands/command';
import type { WorkspaceStore } from './WorkspaceStore';

export type WorkspaceCommand = Command<WorkspaceStore>;

const free = (store: WorkspaceStore) => !store.shortcutsBlocked();

export const showSaleCommand: WorkspaceCommand = {
  name: 'showSale',
  label: 'Venda',
  keyLabel: 'F3',
  keyTest: keyIs('F3'),
  enabled: free,
  perform: (store) => store.set({ view: 'SALE' }),
};

export const showCashCommand: WorkspaceCommand = {
  name: 'showCash',
  label: 'Caixa',
  keyLabel: 'F4',
  keyTest: keyIs('F4'),
  enabled: free,
  perform: (store) => store.set({ view: 'CASH' }),
};

export const showHistoryCommand: WorkspaceCommand = {
  name: 'showHistory',
  label: 'Histórico',
  keyLabel: 'F6',
  keyTest: keyIs('F6'),
  enabled: free,
  perform: async (store) => {
    store.set({ view: 'HISTORY' });
    await store.refresh();
  },
};

export const openCalculatorCommand: WorkspaceCommand = {
  name: 'openCalculator',
  label: 'Calculadora',
  perform: (store) => store.set({ calculatorOpen: true }),
};

export const FRAME_COMMANDS: readonly WorkspaceCommand[] = [showSaleCommand, showCashCommand, showHistoryCommand];
