// While the scale weighs an item (a reading takes up to several seconds) the sale must stay as it is: the
// payment, the shortcuts and the till close rest, and a sale that ends meanwhile never gets the item.
import { describe, expect, it, vi } from 'vitest';
import { isEnabled, type KeyPress } from '../core/commands/command';
import { commandsForKey } from '../core/commands/keyDispatcher';
import { SerialScale } from '../devices/scale/SerialScale';
import { closeCashCommand } from './cash/cashCommands';
import type { Product } from './frame/types';
import { WorkspaceStore } from './frame/WorkspaceStore';
import { confirmPaymentCommand, openPaymentCommand } from './payments/paymentCommands';
import { confirmPayment } from './payments/paymentFlow';
import { addProduct, saleChangedMessage } from './sale/saleActions';
import { apiOf, OPEN_CASH, saleFixture, workspaceInputs } from './testing/fixtures';
import { WORKSPACE_COMMANDS } from './Workspace';

const banana: Product = { id: 'p-banana', name: 'Banana Prata', sku: '1001', barcodes: [], baseUnitId: 'kg', suggestedPrice: '5.99' };
const press = (key: string): KeyPress => ({ key, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false });
const payableSale = () => saleFixture({
  total: '17.5',
  items: [{
    id: 'i-cafe', productId: 'p-cafe', unitId: 'un', sku: 'CAFE', name: 'Café', quantity: '1', originalUnitPrice: '17.5',
    unitPrice: '17.5', originalTotal: '17.5', discountTotal: '0', finalTotal: '17.5',
  }],
});

/** An online store with a payable sale and a real scale whose reading stays open until `answer` is called. */
function weighingStore() {
  let answer!: (grams: number) => void;
  const readScaleWeight = vi.fn(() => new Promise<{ value: number; unit: string; stable: boolean; grams: number }>((resolve) => {
    answer = (grams) => resolve({ value: grams / 1000, unit: 'kg', stable: true, grams });
  }));
  const inputs = workspaceInputs({ online: true });
  inputs.hardware.scale = new SerialScale('/dev/ttyUSB0', 9600, { readScaleWeight });
  const store = new WorkspaceStore(inputs, { nextFrame: (work) => work() });
  store.set({ view: 'SALE', currentCash: OPEN_CASH, sale: payableSale() });
  apiOf(store).addSaleItem.mockResolvedValue(payableSale() as never);
  return { store, readScaleWeight, answer: (grams: number) => answer(grams) };
}

describe('an item on the scale', () => {
  it('holds the payment, the shortcuts and the till close until the reading returns', async () => {
    const { store, readScaleWeight, answer } = weighingStore();
    const adding = addProduct(store, banana);
    await vi.waitFor(() => expect(readScaleWeight).toHaveBeenCalledTimes(1));
    expect(store.state.busy).toBe(false);

    for (const key of ['F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F10', 'F12']) {
      expect(commandsForKey(WORKSPACE_COMMANDS as never[], press(key), store as never), key).toEqual([]);
    }
    expect(isEnabled(openPaymentCommand, store)).toBe(false);
    expect(isEnabled(closeCashCommand, store)).toBe(false);
    // Even a dialog already open takes no confirmation while the item is weighed.
    store.set({ paymentOpen: true });
    expect(isEnabled(confirmPaymentCommand(), store)).toBe(false);
    await confirmPayment(store);
    expect(apiOf(store).finalizeSale).not.toHaveBeenCalled();
    store.set({ paymentOpen: false });

    answer(750);
    expect(await adding).toBe(true);
    expect(apiOf(store).addSaleItem.mock.calls).toEqual([['venda-1', { productId: 'p-banana', unitId: 'kg', quantity: 0.75 }]]);
    expect(isEnabled(openPaymentCommand, store)).toBe(true);
    expect(isEnabled(closeCashCommand, store)).toBe(true);
  });

  // However the sale ended while the item was on the scale, the weight read for it goes on no sale.
  it.each<[string, (store: WorkspaceStore) => void]>([
    ['finalised (a new sale on screen)', (store) => store.newSale()],
    ['being finalised', (store) => store.set({ finalizing: true })],
    ['in the payment dialog', (store) => store.set({ paymentOpen: true })],
    ['cancelled', (store) => store.set({ sale: { ...payableSale(), status: 'CANCELLED' } })],
    ['replaced by another sale', (store) => store.set({ sale: { ...payableSale(), id: 'venda-2' } })],
  ])('a sale %s meanwhile never gets the item', async (_case, endSale) => {
    const { store, readScaleWeight, answer } = weighingStore();
    const adding = addProduct(store, banana);
    await vi.waitFor(() => expect(readScaleWeight).toHaveBeenCalledTimes(1));
    endSale(store);
    answer(750);
    expect(await adding).toBe(false);
    expect(store.state.error).toBe(saleChangedMessage('Banana Prata'));
    expect(apiOf(store).createSale).not.toHaveBeenCalled();
    expect(apiOf(store).addSaleItem).not.toHaveBeenCalled();
    expect(store.inputs.onNotice).not.toHaveBeenCalled();
    expect(store.state.adding).toBe(false);
  });
});
