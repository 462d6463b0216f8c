// "Suspender", "Pré-venda" and "Cancelar" for the sale view's actions, beside "Desconto".
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { CommandButton } from './CommandButton';
import { cancelSaleCommand, preSaleCommand, suspendSaleCommand } from './historyCommands';
import './history.css';

export function SaleActions({ store }: { store: WorkspaceStore }) {
  useWorkspaceState(store);
  return (
    <>
      <CommandButton store={store} command={suspendSaleCommand} className="secondary" />
      <CommandButton store={store} command={preSaleCommand} className="secondary" />
      <CommandButton store={store} command={cancelSaleCommand} className="secondary history-cancel-sale" />
    </>
  );
}
