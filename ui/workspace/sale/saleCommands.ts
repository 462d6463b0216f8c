// The sale view's operations as commands: the buttons call these objects through runCommand. Operations on
// one product or one cart line are made per product or line; SALE_COMMANDS lists the view's fixed ones.
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Product, SaleItem } from '../frame/types';
import { roundQuantity, toNumber } from '../frame/decimal';
import { addProduct, changeQuantity, searchProducts } from './saleActions';

const idle = (store: WorkspaceStore) => !store.state.busy;

export const searchCommand: WorkspaceCommand = {
  name: 'searchProducts',
  label: 'Buscar',
  enabled: idle,
  perform: (store) => searchProducts(store, store.state.searchText),
};

export const newSaleCommand: WorkspaceCommand = {
  name: 'newSale',
  label: 'Nova venda',
  enabled: idle,
  // A guard of another feature (approved card charges not yet recorded …) may keep the sale; its message shows.
  perform: (store) => {
    store.requestNewSale();
  },
};

export const SALE_COMMANDS: readonly WorkspaceCommand[] = [searchCommand, newSaleCommand];

/** "Adicionar" on a search result, or the choice of one of its variants. */
export function addProductCommand(product: Product, variantId?: string): WorkspaceCommand {
  return {
    name: 'addProduct',
    label: 'Adicionar',
    enabled: idle,
    perform: (store) => addProduct(store, product, variantId),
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

/** What the workspace does with a scanner read: the same search as typing the code; true when it added the item. */
export function handleBarcode(store: WorkspaceStore, code: string): Promise<boolean> {
  return searchProducts(store, code);
}
