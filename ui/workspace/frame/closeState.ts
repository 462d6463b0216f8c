// What closing the window now would lose, as the sale workspace sees it (the host asks before it closes).
import type { CloseState } from '../../core/shell/closeGuard';
import type { WorkspaceStore } from './WorkspaceStore';

const OPEN_STATUSES = new Set(['DRAFT', 'PRE_SALE']);

/**
 * FINALIZING while a finalisation runs; CHARGED while the sale on screen holds a card charge that no sale
 * records yet (a discard guard answers); OPEN_SALE while an open sale has items; otherwise IDLE.
 */
export function closeStateOf(store: Pick<WorkspaceStore, 'state' | 'discardGuards'>): CloseState {
  const { finalizing, sale } = store.state;
  if (finalizing) return 'FINALIZING';
  if (store.discardGuards.some((guard) => guard(store as WorkspaceStore) !== null)) return 'CHARGED';
  if (sale && OPEN_STATUSES.has(sale.status) && sale.items.length > 0) return 'OPEN_SALE';
  return 'IDLE';
}

/**
 * Gives up the sale on screen as "Nova venda" does, for an exit the operator confirmed: refused with the
 * discard guards' message (an approved card not yet recorded), or the sale is forgotten and null answered.
 */
export function discardOpenSale(store: Pick<WorkspaceStore, 'discardRefusal' | 'newSale'>): string | null {
  const refusal = store.discardRefusal();
  if (refusal) return refusal;
  store.newSale();
  return null;
}
