// Runs inside the benchmark's Chromium page: the sale view mounted on a store holding the generated offline
// snapshot; each sample is one scanner read from the code to the frame after the new cart line was painted.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import type { WorkspaceInputs } from '../../ui/core/shell/workspaceSlot';
import { WorkspaceStore } from '../../ui/workspace/frame/WorkspaceStore';
import type { CashSession } from '../../ui/workspace/frame/types';
import { searchCatalogue } from '../../ui/workspace/sale/catalogSearch';
import { generateCatalogue } from '../../ui/workspace/sale/generatedCatalogue';
import { handleBarcode } from '../../ui/workspace/sale/saleCommands';
import { SaleView } from '../../ui/workspace/sale/SaleView';

const CASH: CashSession = {
  id: 'caixa-bench', status: 'OPEN', operator: { id: 'op', name: 'Operador' },
  cashRegister: { id: 'reg', name: 'Caixa 01', defaultWarehouseId: 'dep' },
};

let store: WorkspaceStore;
let codes: string[] = [];

/** The offline inputs the sale view reads; the rest of the root's inputs are not touched by a scan. */
function mount(count: number, seed: number): void {
  const catalogue = generateCatalogue(count, seed);
  const inputs = {
    online: false,
    terminalId: 't-bench',
    businessUnitId: 'bu-bench',
    offlineSnapshot: { terminalId: 't-bench', products: catalogue, currentCash: CASH },
    notice: '',
    onNotice: () => {},
  } as unknown as WorkspaceInputs;
  store = new WorkspaceStore(inputs, { nextFrame: (work) => requestAnimationFrame(() => work()) });
  store.set({ currentCash: CASH });
  // Codes spread over the catalogue whose hit adds at once (no typed price to ask for).
  codes = [];
  for (let position = 0; codes.length < 1_000; position = (position + 7919) % catalogue.length) {
    const product = catalogue[position];
    const code = product.barcodes?.[0]?.code ?? product.sku;
    const match = searchCatalogue(catalogue, code);
    if (match.kind === 'hit' && !match.product.allowPosPriceOverride) codes.push(code);
  }
  const host = document.createElement('div');
  document.body.append(host);
  flushSync(() => createRoot(host).render(<SaleView store={store} />));
}

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** Milliseconds from each read to the frame after its line shows; a new sale every `perSale` reads. */
async function scans(samples: number, perSale: number): Promise<number[]> {
  const ms: number[] = [];
  for (let i = 0; i < samples; i += 1) {
    if (i % perSale === 0) {
      store.newSale();
      await painted();
    }
    const code = codes[i % codes.length];
    const started = performance.now();
    await handleBarcode(store, code);
    await painted();
    ms.push(performance.now() - started);
    if (!document.querySelector('.cart-table tbody tr:not(.cart-empty)')) throw new Error(`nenhuma linha após ler ${code}`);
  }
  return ms;
}

(globalThis as Record<string, unknown>).PaintBench = { mount, scans };
