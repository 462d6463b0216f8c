// The sale view's operations as commands: the buttons call these objects through runCommand. Operations on
// one product or one cart line are made per product or line; SALE_COMMANDS lists the view's fixed ones.
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Product, SaleItem } from '../frame/types';
import { roundQuantity, toNumber } from '../frame/decimal';
import { addProduct, changeQuantity, searchProducts } from './saleActions';
import { readQuantityPrefix } from './quantityPrefix';
import { checkPrice, closePriceCheckCommand, openPriceCheckCommand } from './priceCheck';

const idle = (store: WorkspaceStore) => !store.state.busy;

export const searchCommand: WorkspaceCommand = {
  name: 'searchProducts',
  label: 'Buscar',
  enabled: idle,
  perform: (store) => searchTyped(store, store.state.searchText),
};

/**
 * The search field's text as the operator typed it: "3*" alone waits for the next read (it stays in the
 * field, shown as the pending multiplier), "3*code" adds 3 of the code, anything else is searched as it is.
 */
export async function searchTyped(store: WorkspaceStore, text: string): Promise<boolean> {
  const prefix = readQuantityPrefix(text);
  switch (prefix.kind) {
    case 'pending':
      return false;
    case 'invalid':
      store.setError(prefix.message);
      return false;
    case 'code':
      return searchProducts(store, prefix.code, prefix.quantity);
    default:
      return searchProducts(store, text);
  }
}

/** The multiplier the search field holds ahead of a read or of a choice in the results, if any. */
export function pendingMultiplier(text: string): number | undefined {
  const prefix = readQuantityPrefix(text);
  return prefix.kind === 'pending' || prefix.kind === 'code' ? prefix.quantity : undefined;
}

export const newSaleCommand: WorkspaceCommand = {
  name: 'newSale',
  label: 'Nova venda',
  enabled: idle,
  // A guard of another feature (approved card charges not yet recorded …) may keep the sale; its message shows.
  perform: async (store) => {
    await store.requestNewSale();
  },
};

export const SALE_COMMANDS: readonly WorkspaceCommand[] = [searchCommand, newSaleCommand, openPriceCheckCommand, closePriceCheckCommand];

/** "Adicionar" on a search result, or the choice of one of its variants. */
export function addProductCommand(product: Product, variantId?: string): WorkspaceCommand {
  return {
    name: 'addProduct',
    label: 'Adicionar',
    enabled: idle,
    perform: (store) => addProduct(store, product, variantId, { quantity: pendingMultiplier(store.state.searchText) }),
  };
}

/** "−" (one less, never from 1 or below) and "+" (one more) on a cart line. */
export function stepQuantityCommand(item: SaleItem, step: 1 | -1): WorkspaceCommand {
  const quantity = toNumber(item.quantity);
  return {
    name: step > 0 ? 'increaseQuantity' : 'decreaseQuantity',
    label: step > 0 ? '+' : '−',
    enabled: (store) => idle(store) && (step > 0 || quantity > 1),
    perform: (store) => changeQuantity(store, item.id, roundQuantity(quantity + step)),
  };
}

/** "×" on a cart line. */
export function removeLineCommand(item: SaleItem): WorkspaceCommand {
  return {
    name: 'removeLine',
    label: '×',
    enabled: idle,
    perform: (store) => changeQuantity(store, item.id, undefined),
  };
}

/**
 * What the workspace does with a scanner read: the same search as typing the code, times the multiplier typed
 * in the search field before it ("3*"; a keyboard-wedge read also lands in the field after it); true when it
 * added the item.
 */
export async function handleBarcode(store: WorkspaceStore, code: string): Promise<boolean> {
  // A read while the price check is open is looked up there and never touches the sale.
  if (store.state.priceCheck !== null) {
    await checkPrice(store, code);
    return true;
  }
  return searchProducts(store, code, pendingMultiplier(store.state.searchText));
}
