import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { KeyboardWedgeScanner } from '../../devices/KeyboardWedgeScanner';
import { FRAME_COMMANDS } from '../frame/frameCommands';
import { useWorkspace, WorkspaceFrame, type WorkspaceWiring } from '../frame/WorkspaceFrame';
import { formatMoney } from '../format/format';
import { OPEN_CASH, PRODUCTS, saleFixture, workspaceInputs } from '../testing/fixtures';
import { handleBarcode, SALE_COMMANDS } from './saleCommands';
import { SaleView } from './SaleView';

let uuid = 0;
const WIRING: WorkspaceWiring = {
  commands: [...FRAME_COMMANDS, ...SALE_COMMANDS],
  onBarcode: handleBarcode,
  environment: { randomUUID: () => `uuid-${++uuid}`, nextFrame: (work) => work() },
};

function Harness({ inputs, onFinalize, wiring = WIRING }: { inputs: WorkspaceInputs; onFinalize?: () => void; wiring?: WorkspaceWiring }) {
  const store = useWorkspace(inputs, wiring);
  return (
    <WorkspaceFrame
      store={store}
      views={{
        SALE: <SaleView store={store} onFinalize={onFinalize} summarySlot={<p>seletores</p>} actionsSlot={<button type="button">Desconto</button>} />,
        CASH: null,
        HISTORY: null,
      }}
    />
  );
}

/** `onFinalize` null: the payment is not wired. */
function renderSale(inputs = workspaceInputs(), finalizeHandler: (() => void) | null = vi.fn()) {
  const onFinalize = finalizeHandler ?? undefined;
  const view = render(<Harness inputs={inputs} onFinalize={onFinalize} />);
  const scan = (code: string, sequence: number) => {
    inputs = { ...inputs, barcodeEvent: { code, sequence } };
    view.rerender(<Harness inputs={inputs} onFinalize={onFinalize} />);
  };
  return { ...view, scan, inputs };
}

const cartRows = (container: HTMLElement) => [...container.querySelectorAll('.cart-table tbody tr')];
const finalize = () => screen.getByRole('button', { name: /Finalizar/ });
const search = (text: string) => {
  fireEvent.change(screen.getByPlaceholderText('F1 · Código, SKU ou nome do produto'), { target: { value: text } });
  fireEvent.submit(screen.getByRole('search'));
};

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('sale view', () => {
  it('"3*" typed in the field shows the pending multiplier, and the next read adds 3 and clears it', async () => {
    const { container, scan } = renderSale();
    search('3*');
    expect(screen.getByText('Quantidade 3 × · leia ou digite o código')).toBeTruthy();
    expect(screen.getByText('Venda vazia')).toBeTruthy();
    scan('7891000100103', 1);
    await vi.waitFor(() => expect(cartRows(container)).toHaveLength(1));
    expect(cartRows(container)[0].querySelector('.cart-quantity span')!.textContent).toBe('3');
    expect(screen.queryByText(/Quantidade 3 ×/u)).toBeNull();
  });

  it('starts empty: search focused, empty cart texts, "Nova venda", Finalizar disabled, slots in the summary', () => {
    const { container } = renderSale();
    const field = container.querySelector('.sale-search input#pos-search');
    expect(document.activeElement).toBe(field);
    expect(screen.getByText('Venda vazia')).toBeTruthy();
    expect(screen.getByText('Bipe um produto ou use a busca.')).toBeTruthy();
    expect([...container.querySelectorAll('.cart-table th')].map((th) => th.textContent)).toEqual(['Item', 'Qtd.', 'Unitário', 'Total', 'Remover']);
    const summary = container.querySelector('.sale-summary')!;
    expect(summary.querySelector('h2')!.textContent).toBe('Nova venda');
    expect(within(summary as HTMLElement).getByText('0 un. no carrinho')).toBeTruthy();
    expect(finalize().className).toBe('finalize');
    expect((finalize() as HTMLButtonElement).disabled).toBe(true);
    expect(within(summary as HTMLElement).getByText('seletores')).toBeTruthy();
    expect([...summary.querySelectorAll('.sale-totals div')].map((row) => row.textContent)).toEqual([
      `Subtotal${formatMoney(0)}`, `Promoções− ${formatMoney(0)}`, `Desconto manual− ${formatMoney(0)}`,
    ]);
  });

  it('the search box takes keyboard-wedge reads: a burst typed into it is a code and its Enter is taken', async () => {
    const { container } = renderSale();
    const field = container.querySelector('input#pos-search')!;
    const wedge = new KeyboardWedgeScanner();
    const codes: string[] = [];
    wedge.onBarcode((code) => codes.push(code));
    try {
      const events = [...'7891000100103', 'Enter'].map((key) => new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      for (const event of events) field.dispatchEvent(event);
      expect(codes).toEqual(['7891000100103']);
      expect(events[events.length - 1].defaultPrevented).toBe(true);
    } finally {
      await wedge.disconnect();
    }
  });

  it('offline, the same code scanned twice is one line of 2; a redraw does not scan again', async () => {
    const onFinalize = vi.fn();
    const { container, scan, rerender, inputs } = renderSale(workspaceInputs(), onFinalize);
    scan(' 7891000100103', 1);
    scan('7891000100103\u200b', 2);
    await act(async () => {});
    rerender(<Harness inputs={{ ...inputs, barcodeEvent: { code: '7891000100103', sequence: 2 } }} onFinalize={onFinalize} />);
    await act(async () => {});
    const rows = cartRows(container);
    expect(rows).toHaveLength(1);
    expect([...rows[0].querySelectorAll('td')].map((td) => td.textContent)).toEqual([
      'Café Torrado 500gCAF-500', '−2+', formatMoney(17.5), formatMoney(35), '×',
    ]);
    expect(screen.getByText('2 un. no carrinho')).toBeTruthy();
    expect(container.querySelector('.sale-summary h2')!.textContent).toMatch(/^Venda OFF-[0-9A-Z]+$/);
    fireEvent.click(finalize());
    expect(onFinalize).toHaveBeenCalledTimes(1);
  });

  it('lists the results; a product with variants offers "Escolher variação" and adds the chosen one', () => {
    const { container } = renderSale();
    search('a');
    const results = [...container.querySelectorAll('.product-results li')];
    expect(results.map((li) => li.querySelector('.product-meta')!.textContent)).toEqual([
      `CAF-500 · ${formatMoney(18.9)}`, `POLO · ${formatMoney(79.9)}`, 'QJ-GRANEL · Informar preço ao adicionar',
    ]);
    expect(within(results[0] as HTMLElement).getByRole('button', { name: 'Adicionar Café Torrado 500g' })).toBeTruthy();
    const choice = within(results[1] as HTMLElement).getByRole('combobox');
    expect([...choice.querySelectorAll('option')].map((option) => option.textContent)).toEqual(['Escolher variação', 'Polo P', 'Polo M']);
    fireEvent.change(choice, { target: { value: 'v-m' } });
    expect(container.querySelector('.product-results')).toBeNull();
    expect(cartRows(container)[0].querySelector('td')!.textContent).toBe('Polo MPOLO-M');
    expect((screen.getByPlaceholderText('F1 · Código, SKU ou nome do produto') as HTMLInputElement).value).toBe('');
  });

  it('results by keys: the first is chosen, ↑ ↓ move over products and variants, Enter adds the choice', () => {
    const { container } = renderSale();
    const field = screen.getByPlaceholderText('F1 · Código, SKU ou nome do produto');
    const chosenText = () => [...container.querySelectorAll('.product-results li.chosen')].map((li) => li.textContent);
    search('a');
    expect(chosenText()).toEqual([expect.stringContaining('Café Torrado 500g')]);
    // The keys are on screen.
    expect(container.querySelector('.product-results .result-keys')!.textContent).toBe('↑ ↓ escolhem · Enter adiciona');
    const press = (key: string) => fireEvent.keyDown(field, { key });
    press('ArrowUp');
    expect(chosenText()).toEqual([expect.stringContaining('Café Torrado 500g')]);
    press('ArrowDown');
    press('ArrowDown');
    expect(chosenText()).toEqual([expect.stringContaining('Enter adiciona Polo M')]);
    for (let i = 0; i < 5; i += 1) press('ArrowDown');
    expect(chosenText()).toEqual([expect.stringContaining('Queijo a granel')]);
    press('ArrowUp');
    fireEvent.submit(screen.getByRole('search'));
    expect(cartRows(container).map((row) => row.querySelector('td')!.textContent)).toEqual(['Polo MPOLO-M']);
    expect(container.querySelector('.product-results')).toBeNull();
    expect(document.activeElement).toBe(field);
  });

  it('Enter searches a changed text instead of adding the old choice; a search without accents lists accented names', () => {
    const { container } = renderSale();
    search('camisa');
    expect(container.querySelectorAll('.product-results li')).toHaveLength(1);
    // Typed over the listed text: Enter searches the new text.
    search('cafe');
    expect(cartRows(container).map((row) => row.querySelector('td')!.textContent)).toEqual(['Venda vaziaBipe um produto ou use a busca.']);
    expect([...container.querySelectorAll('.product-results li strong')].map((name) => name.textContent)).toEqual(['Café Torrado 500g']);
    fireEvent.submit(screen.getByRole('search'));
    expect(cartRows(container).map((row) => row.querySelector('td')!.textContent)).toEqual(['Café Torrado 500gCAF-500']);
  });

  it('asks for the typed price, marks the line, and shows a refused price in the banner', async () => {
    const { container } = renderSale();
    const addGranel = async (price: string) => {
      // The weight typed ahead as a multiplier, so that only the price is asked.
      search('1*queijo');
      fireEvent.click(screen.getByRole('button', { name: 'Adicionar Queijo a granel' }));
      const dialog = await screen.findByRole('dialog');
      expect(within(dialog).getByRole('heading').textContent).toBe('QJ-GRANEL · Queijo a granel');
      fireEvent.change(within(dialog).getByLabelText('Valor unitário (R$)'), { target: { value: price } });
      await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Confirmar' })));
    };
    await addGranel('12,50');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(cartRows(container)[0].querySelector('td')!.textContent).toBe('Queijo a granelQJ-GRANEL · Preço informado');
    expect(container.querySelector('.sale-total strong')!.textContent).toBe(formatMoney(12.5));
    await addGranel('1.234,56');
    expect(screen.getByRole('alert').textContent).toContain('Informe o valor unitário em reais, como 12,50, sem separador de milhar.');
    expect(cartRows(container)).toHaveLength(1);
  });

  it('"−" is disabled at 1, "+" and "−" step the quantity, "×" empties the cart', () => {
    const { container, scan } = renderSale();
    scan('CAF-500', 1);
    const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
    expect(button('Diminuir Café Torrado 500g').disabled).toBe(true);
    fireEvent.click(button('Aumentar Café Torrado 500g'));
    expect(button('Diminuir Café Torrado 500g').disabled).toBe(false);
    expect(container.querySelector('.cart-quantity span')!.textContent).toBe('2');
    fireEvent.click(button('Diminuir Café Torrado 500g'));
    expect(container.querySelector('.cart-quantity span')!.textContent).toBe('1');
    expect(button('Remover Café Torrado 500g').className).toBe('remove');
    fireEvent.click(button('Remover Café Torrado 500g'));
    expect(screen.getByText('Venda vazia')).toBeTruthy();
    expect((finalize() as HTMLButtonElement).disabled).toBe(true);
  });

  it('"Nova venda" forgets the sale', () => {
    const { container, scan } = renderSale();
    scan('CAF-500', 1);
    expect(cartRows(container)[0].textContent).toContain('Café');
    fireEvent.click(screen.getByRole('button', { name: 'Nova venda' }));
    expect(screen.getByText('Venda vazia')).toBeTruthy();
    expect(container.querySelector('.sale-summary h2')!.textContent).toBe('Nova venda');
  });

  it('"Nova venda" keeps the sale while a guard of another feature objects, and says why', () => {
    const guarded: WorkspaceWiring = { ...WIRING, discardGuards: [() => 'Há pagamentos aprovados nesta venda.'] };
    const { container } = render(<Harness inputs={workspaceInputs({ barcodeEvent: { code: 'CAF-500', sequence: 1 } })} wiring={guarded} />);
    expect(cartRows(container)).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Nova venda' }));
    expect(screen.getByRole('alert').textContent).toContain('Há pagamentos aprovados nesta venda.');
    expect(cartRows(container)[0].textContent).toContain('Café');
  });

  it('Finalizar stays disabled without a cash session or without a payment to open', () => {
    const closed = renderSale(workspaceInputs({ offlineSnapshot: { ...workspaceInputs().offlineSnapshot!, currentCash: null } }));
    closed.scan('CAF-500', 1);
    expect(screen.getByRole('alert').textContent).toContain('Abra o caixa antes de iniciar uma venda');
    closed.unmount();

    const unwired = renderSale(workspaceInputs(), null);
    unwired.scan('CAF-500', 1);
    expect(cartRows(unwired.container)).toHaveLength(1);
    expect((finalize() as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('scanner reads during an addition', () => {
  it('online, reads that come while the ERP answers an addition are all added, in the order read', async () => {
    const inputs = workspaceInputs({ online: true });
    const { api } = inputs;
    api.currentCash.mockResolvedValue(OPEN_CASH as never);
    api.searchPosProducts.mockImplementation(async (text: string) => PRODUCTS.filter((product) => product.sku === text) as never);
    api.createSale.mockResolvedValue(saleFixture() as never);
    const answers: (() => void)[] = [];
    const added: string[] = [];
    api.addSaleItem.mockImplementation((_saleId, body) => new Promise((resolve) => {
      answers.push(() => {
        added.push(body.productId);
        const items = added.map((productId, index) => ({ id: `i-${index}`, productId, quantity: '1', name: productId }));
        resolve(saleFixture({ items } as never) as never);
      });
    }));
    const view = renderSale(inputs);
    await vi.waitFor(() => expect(screen.getByText(/Caixa aberto/)).toBeTruthy());
    view.scan('CAF-500', 1);
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    view.scan('POLO', 2);
    view.scan('CAF-500', 3);
    for (let answered = 0; answered < 3; answered += 1) {
      await vi.waitFor(() => expect(answers).toHaveLength(answered + 1));
      await act(async () => answers[answered]());
    }
    await vi.waitFor(() => expect(cartRows(view.container)).toHaveLength(3));
    expect(added).toEqual(['p-cafe', 'p-camisa', 'p-cafe']);
    expect(api.createSale).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a read that comes while the weight and the typed price are asked waits for them and is added after', async () => {
    const { container, scan } = renderSale();
    scan('QJ-GRANEL', 1);
    const weighing = await screen.findByRole('dialog');
    scan('CAF-500', 2);
    await act(async () => {});
    expect(screen.getByText('Venda vazia')).toBeTruthy();
    fireEvent.change(within(weighing).getByLabelText('Peso (kg)'), { target: { value: '1' } });
    await act(async () => fireEvent.click(within(weighing).getByRole('button', { name: 'Confirmar' })));
    const dialog = await screen.findByRole('dialog');
    expect(screen.getByText('Venda vazia')).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('Valor unitário (R$)'), { target: { value: '12,50' } });
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Confirmar' })));
    await vi.waitFor(() => expect(cartRows(container)).toHaveLength(2));
    expect(cartRows(container).map((row) => row.querySelector('td')!.textContent)).toEqual([
      'Queijo a granelQJ-GRANEL · Preço informado', 'Café Torrado 500gCAF-500',
    ]);
  });
});
