import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { useWorkspaceState, WorkspaceFrame } from '../frame/WorkspaceFrame';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import type { Sale, SaleItem } from '../frame/types';
import { formatDateTime, formatMoney } from '../format/format';
import { OPEN_CASH, saleFixture, workspaceInputs } from '../testing/fixtures';
import { HistoryView } from './HistoryView';
import { ReturnDialog } from './ReturnDialog';
import { SaleActions } from './SaleActions';

afterEach(cleanup);

const line = (id: string, name: string, quantity: string, unitPrice = '10'): SaleItem => ({
  id, productId: `p-${id}`, sku: `SKU-${id}`, name, quantity, originalUnitPrice: unitPrice, unitPrice,
  originalTotal: String(Number(unitPrice) * Number(quantity)), discountTotal: '0', finalTotal: String(Number(unitPrice) * Number(quantity)),
});

const ANA = { id: 'cli-ana', name: 'Ana Ávila' };
const CURRENT = saleFixture({ id: 'venda-1', number: '1001', items: [line('l1', 'Café', '1')], total: '10' });

function renderWorkspace(change: Partial<WorkspaceInputs> = {}, state: Partial<WorkspaceState> = {}) {
  const inputs = workspaceInputs({ online: true, ...change });
  let next = 0;
  const store = new WorkspaceStore(inputs, { nextFrame: () => {}, randomUUID: () => `id-${++next}` });
  store.set({ currentCash: OPEN_CASH, ...state });
  // The sale view's place: the heading it shows and the history's buttons in its actions.
  function SaleStandIn() {
    const { sale } = useWorkspaceState(store);
    return (
      <section>
        <h2>{sale ? `Venda ${sale.number}` : 'Nova venda'}</h2>
        <SaleActions store={store} />
      </section>
    );
  }
  const print = vi.spyOn(inputs.hardware.thermalPrinter, 'print').mockResolvedValue();
  const view = render(
    <>
      <WorkspaceFrame store={store} views={{ SALE: <SaleStandIn />, CASH: null, HISTORY: <HistoryView store={store} /> }} />
      <ReturnDialog store={store} />
    </>,
  );
  return { ...view, store, inputs, api: inputs.api, print };
}

async function answerPrompt(title: string, text: string, confirm = 'Confirmar') {
  const dialog = await screen.findByRole('dialog', { name: title });
  if (text) fireEvent.change(within(dialog).getByRole('textbox'), { target: { value: text } });
  fireEvent.click(within(dialog).getByRole('button', { name: confirm }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: title })).toBeNull());
}

const entries = (container: HTMLElement) => [...container.querySelectorAll('.history-list > li')] as HTMLElement[];
const entryOf = (container: HTMLElement, number: string) =>
  entries(container).find((entry) => entry.querySelector('.history-number')?.textContent === number)!;

describe('suspend, then continue from the history', () => {
  it('the suspended sale leaves the screen, waits in the history and comes back as the current sale', async () => {
    const { container, api, store } = renderWorkspace({}, { sale: CURRENT });
    const suspended = { ...CURRENT, status: 'SUSPENDED' };
    api.suspendSale.mockResolvedValue(undefined);
    api.sales.mockResolvedValue([suspended]);
    api.recoverSale.mockResolvedValue({ ...CURRENT, status: 'DRAFT' });

    fireEvent.click(screen.getByRole('button', { name: 'Suspender' }));
    const prompt = await screen.findByRole('dialog', { name: 'Suspender venda' });
    expect(within(prompt).getByText('Motivo da suspensão')).toBeTruthy();
    await answerPrompt('Suspender venda', '');
    expect(await screen.findByRole('heading', { name: 'Nova venda' })).toBeTruthy();
    expect(api.suspendSale).toHaveBeenCalledWith('venda-1', undefined);
    await waitFor(() => expect(store.state).toMatchObject({ busy: false, salesHistory: [suspended] }));
    expect(screen.getByRole('button', { name: 'Cancelar' })).toHaveProperty('disabled', true);

    fireEvent.click(screen.getByRole('button', { name: 'F6 · Histórico' }));
    const entry = await waitFor(() => entryOf(container, '1001'));
    const pill = within(entry).getByText('Suspensa');
    expect(pill.className).toBe('sale-status status-suspended');
    expect(container.querySelector('.history-overview')?.textContent).toContain('Em aberto / suspensas1');

    fireEvent.click(within(entry).getByRole('button', { name: 'Continuar venda' }));
    expect(await screen.findByRole('heading', { name: 'Venda 1001' })).toBeTruthy();
    expect(api.recoverSale).toHaveBeenCalledWith('venda-1');
  });
});

describe('history view', () => {
  const HISTORY: Sale[] = [
    saleFixture({ id: 's1', number: '1123', status: 'FINALIZED', total: '10.5', customer: ANA, items: [line('a', 'Café', '1')] }),
    saleFixture({ id: 's2', number: '2001', status: 'FINALIZED', total: '20', customer: { id: 'c2', name: 'Loja 123' } }),
    saleFixture({ id: 's3', number: '3001', status: 'PRE_SALE', total: '7' }),
    saleFixture({ id: 's4', number: 'OFF-LX2K', status: 'FINALIZED', total: '5', items: [line('b', 'Chá', '2', '2.5')] }),
  ];

  it('summary, count, filters and entries describe only the entries shown', () => {
    const { container } = renderWorkspace({ online: false }, { view: 'HISTORY', salesHistory: HISTORY });
    const screenPart = container.querySelector('.history-screen') as HTMLElement;
    expect(within(screenPart).getByText('Consulta de vendas')).toBeTruthy();
    expect(within(screenPart).getByRole('heading', { name: 'Histórico e resumo' })).toBeTruthy();
    const overview = within(screenPart).getByLabelText('Resumo dos registros exibidos');
    expect(overview.className).toBe('history-overview');
    const figures = () => [...overview.querySelectorAll('div')].map((figure) => figure.textContent);
    expect(figures()).toEqual(['Vendas finalizadas3', `Total finalizado${formatMoney(35.5)}`, 'Em aberto / suspensas1']);
    expect(container.querySelector('.history-count')?.textContent)
      .toBe('4 registro(s) exibido(s) · resumo desta lista, não do fechamento de caixa');

    const first = entryOf(container, '1123');
    expect(first.textContent).toContain(formatDateTime(HISTORY[0].createdAt));
    expect(first.textContent).toContain(formatMoney(10.5));
    expect(first.textContent).toContain('Ana Ávila');
    expect(entryOf(container, '3001').textContent).toContain('Consumidor não identificado');

    const search = within(screenPart).getByLabelText('Buscar venda ou cliente') as HTMLInputElement;
    expect(search.placeholder).toBe('Número da venda ou nome do cliente');
    fireEvent.change(search, { target: { value: ' 123 ' } });
    expect(entries(container).map((entry) => entry.querySelector('.history-number')?.textContent)).toEqual(['1123', '2001']);
    expect(figures()).toEqual(['Vendas finalizadas2', `Total finalizado${formatMoney(30.5)}`, 'Em aberto / suspensas0']);

    const status = within(screenPart).getByLabelText('Situação') as HTMLSelectElement;
    expect([...status.options].map((option) => option.text)).toEqual(['Todas', 'Finalizada', 'Rascunho', 'Suspensa', 'Pré-venda', 'Cancelada']);
    fireEvent.change(status, { target: { value: 'CANCELLED' } });
    expect(container.querySelector('.history-list')).toBeNull();
    expect(container.querySelector('.history-empty')?.textContent).toBe('Nenhuma venda encontrada neste filtro.');
    expect(container.querySelector('.history-count')?.textContent).toMatch(/^0 registro\(s\)/);
  });

  it('offline: the online-only buttons rest; the non-fiscal copy prints the entry as listed', async () => {
    const { container, print, inputs, api } = renderWorkspace({ online: false }, { view: 'HISTORY', salesHistory: HISTORY });
    expect(screen.getByRole('button', { name: 'Atualizar' })).toHaveProperty('disabled', true);
    const finalized = entryOf(container, 'OFF-LX2K');
    const enabled = (name: string) => !(within(finalized).getByRole('button', { name }) as HTMLButtonElement).disabled;
    expect(['Resumo', 'Imprimir venda (não fiscal)', 'Reimprimir comprovante fiscal / original', 'Trocar/devolver'].map(enabled))
      .toEqual([true, true, false, false]);
    expect(within(entryOf(container, '3001')).getByRole('button', { name: 'Continuar venda' })).toHaveProperty('disabled', true);

    fireEvent.click(within(finalized).getByRole('button', { name: 'Imprimir venda (não fiscal)' }));
    await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    expect(print.mock.calls[0][0].lines.find((line) => line.text.startsWith('Venda '))?.text).toBe('Venda OFF-LX2K');
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Comprovante não fiscal da venda OFF-LX2K enviado para impressão.');
    expect(api.sale).not.toHaveBeenCalled();
  });

  it('offline, "Resumo" shows the list entry as the detail', () => {
    const { container } = renderWorkspace({ online: false }, { view: 'HISTORY', salesHistory: HISTORY });
    fireEvent.click(within(entryOf(container, 'OFF-LX2K')).getByRole('button', { name: 'Resumo' }));
    const dialog = screen.getByRole('dialog', { name: 'Resumo da venda' });
    expect(within(dialog).getByText('Chá')).toBeTruthy();
    expect(within(dialog).getByText('Nenhum pagamento registrado.')).toBeTruthy();
  });
});

describe('sale detail', () => {
  const DETAIL = saleFixture({
    id: 'fin-1', number: '5001', status: 'FINALIZED', total: '27', changeAmount: '3', originalSubtotal: '30',
    promotionDiscount: '1', manualDiscount: '2', customer: ANA,
    sellers: [{ seller: { id: 'v1', name: 'Bia' } }, { seller: { id: 'v2', name: 'Caio' } }],
    items: [line('a', 'Queijo a granel', '1.5', '20')],
    payments: [
      { method: 'CASH', amount: '20' },
      { method: 'CARD_MANUAL', amount: '10', metadata: { modalidade: 'DEBIT', bandeira_operadora: 'VISA', source: 'MANUAL' } },
    ],
    fiscalRequest: { status: 'ERROR', requested: true, message: 'Rejeição 539: duplicidade de NFC-e' },
    fiscalDocuments: [{ status: 'AUTHORIZED' }],
  });

  it('online "Resumo" reads the sale and shows its detail; Escape closes it', async () => {
    const { container, api, store } = renderWorkspace({}, { view: 'HISTORY', salesHistory: [{ ...DETAIL, payments: [] }] });
    api.sale.mockResolvedValue(DETAIL);
    fireEvent.click(within(entryOf(container, '5001')).getByRole('button', { name: 'Resumo' }));
    const dialog = await screen.findByRole('dialog', { name: 'Resumo da venda' });
    expect(dialog.className).toBe('sale-detail-dialog');
    expect(store.state.historyDetailOpen).toBe(true);
    expect(api.sale).toHaveBeenCalledWith('fin-1');

    const text = dialog.textContent ?? '';
    for (const expected of [
      `5001 · ${formatDateTime(DETAIL.createdAt)} · Finalizada`,
      `Total da venda${formatMoney(27)}`, `Troco${formatMoney(3)}`, 'FiscalErro',
      'Cliente: Ana Ávila', 'Vendedor: Bia, Caio',
      `SKU SKU-a · 1,5 × ${formatMoney(20)}`, formatMoney(30),
      `Subtotal${formatMoney(30)}`, `Promoções e descontos− ${formatMoney(3)}`,
      `DinheiroR$`, 'Cartão manualDébito · VISA',
    ]) expect(text).toContain(expected);
    expect(dialog.querySelector('.hardware-notice')?.textContent).toBe('Rejeição 539: duplicidade de NFC-e');
    const footer = within(dialog.querySelector('.sale-detail-footer') as HTMLElement);
    expect(footer.getAllByRole('button').map((button) => button.textContent)).toEqual([
      'Imprimir venda (não fiscal)', 'Reimprimir comprovante fiscal / original', 'Trocar/devolver', 'Voltar ao histórico',
    ]);

    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Resumo da venda' })).toBeNull();
    expect(store.state.historyDetailOpen).toBe(false);
  });

  it('"Trocar/devolver" in the footer closes the detail and opens the return; a failure shows inside the open dialog', async () => {
    const { container, api } = renderWorkspace({}, { view: 'HISTORY', salesHistory: [DETAIL] });
    api.sale.mockResolvedValueOnce(DETAIL).mockRejectedValueOnce(new Error('Servidor indisponível')).mockResolvedValue(DETAIL);
    fireEvent.click(within(entryOf(container, '5001')).getByRole('button', { name: 'Resumo' }));
    let dialog = await screen.findByRole('dialog', { name: 'Resumo da venda' });
    api.saleReceipt.mockRejectedValue(new Error('Recibo indisponível'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Reimprimir comprovante fiscal / original' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Recibo indisponível');

    fireEvent.click(within(dialog).getByRole('button', { name: 'Voltar ao histórico' }));
    expect(screen.queryByRole('dialog', { name: 'Resumo da venda' })).toBeNull();
    fireEvent.click(within(entryOf(container, '5001')).getByRole('button', { name: 'Trocar/devolver' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Servidor indisponível');
    fireEvent.click(within(entryOf(container, '5001')).getByRole('button', { name: 'Resumo' }));
    dialog = await screen.findByRole('dialog', { name: 'Resumo da venda' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Trocar/devolver' }));
    expect(await screen.findByRole('dialog', { name: 'Trocar ou devolver' })).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Resumo da venda' })).toBeNull();
  });
});

describe('cancel', () => {
  it('online asks the reason and a retry after a failed call sends the same key', async () => {
    const { api, inputs, store } = renderWorkspace({}, { sale: CURRENT });
    api.cancelSale.mockRejectedValueOnce(new Error('Tempo esgotado')).mockResolvedValue({ ...CURRENT, status: 'CANCELLED' });
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    const prompt = await screen.findByRole('dialog', { name: 'Cancelar venda' });
    expect(within(prompt).getByRole('textbox')).toHaveProperty('required', true);
    // The buttons say what they do: going back keeps the sale, the other cancels it.
    expect(within(prompt).getAllByRole('button').map((button) => button.textContent)).toEqual(['Voltar', 'Cancelar venda']);
    await answerPrompt('Cancelar venda', 'cliente desistiu', 'Cancelar venda');

    const again = await screen.findByRole('dialog', { name: 'Cancelar venda' });
    expect(within(again).getByRole('alert').textContent).toContain('Tempo esgotado');
    expect(within(again).getByRole('textbox')).toHaveProperty('value', 'cliente desistiu');
    fireEvent.click(within(again).getByRole('button', { name: 'Cancelar venda' }));

    expect(await screen.findByRole('heading', { name: 'Nova venda' })).toBeTruthy();
    expect(api.cancelSale.mock.calls).toEqual([['venda-1', 'cliente desistiu', 'id-1'], ['venda-1', 'cliente desistiu', 'id-1']]);
    await waitFor(() => expect(api.sales).toHaveBeenCalled());
    await waitFor(() => expect(store.state.busy).toBe(false));
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Venda cancelada. O caixa está pronto para uma nova venda.');
  });

  it('offline discards the sale without asking a reason', async () => {
    const { api, inputs } = renderWorkspace({ online: false }, { sale: { ...CURRENT, number: 'OFF-1' }, saleIsLocal: true });
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(await screen.findByRole('heading', { name: 'Nova venda' })).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Venda local ainda não finalizada foi descartada.');
    expect(api.cancelSale).not.toHaveBeenCalled();
  });
});

describe('return dialog', () => {
  /** Café sold 3 with completed returns of 1 and 0.5 and a pending one; Chá sold 1 and fully returned. */
  const SOLD = saleFixture({
    id: 'fin-1', number: '6001', status: 'FINALIZED', originalSubtotal: '40', total: '40', customer: ANA,
    items: [line('a', 'Café', '3'), line('b', 'Chá', '1')],
    returns: [
      { status: 'COMPLETED', items: [{ saleItemId: 'a', quantity: '1' }, { saleItemId: 'b', quantity: '1' }] },
      { status: 'PENDING', items: [{ saleItemId: 'a', quantity: '1' }] },
      { status: 'COMPLETED', items: [{ saleItemId: 'a', quantity: '0.5' }] },
    ],
  });
  const OTHER = saleFixture({ id: 'fin-2', number: '6002', status: 'FINALIZED', total: '12', customer: ANA });
  const STRANGER = saleFixture({ id: 'fin-3', number: '6003', status: 'FINALIZED', total: '9', customer: { id: 'c9', name: 'Rui' } });

  async function openReturn(sale: Sale, history: Sale[]) {
    const context = renderWorkspace({}, { view: 'HISTORY', salesHistory: history });
    context.api.sale.mockResolvedValue(sale);
    fireEvent.click(within(entryOf(context.container, sale.number)).getByRole('button', { name: 'Trocar/devolver' }));
    const dialog = await screen.findByRole('dialog', { name: 'Trocar ou devolver' });
    return { ...context, dialog };
  }

  it('offers what is still returnable of a partly returned item, from 0, with the value of each line; after a lost answer it locks on the request sent', async () => {
    const { dialog, api, inputs } = await openReturn(SOLD, [SOLD, OTHER, STRANGER]);
    expect(dialog.tagName).toBe('FORM');
    expect(dialog.className).toBe('return-dialog');
    expect(dialog.textContent).toContain('Pós-venda rastreável');
    expect(dialog.textContent).toContain(`Venda 6001 · ${formatMoney(40)}`);
    const rows = [...dialog.querySelectorAll('.return-items tbody tr')].map((row) =>
      [...row.querySelectorAll('td')].slice(0, 3).map((cell) => cell.textContent));
    expect(rows).toEqual([['CaféSKU-a', '3', '1,5'], ['CháSKU-b', '1', '1']]);
    const cafe = within(dialog).getByLabelText('Devolver Café') as HTMLInputElement;
    expect([cafe.name, cafe.value, cafe.min, cafe.max, cafe.step, cafe.disabled]).toEqual(['quantity:a', '0', '0', '1.5', '0.000001', false]);
    const credits = () => [...dialog.querySelectorAll('.return-credit, .return-credit-total')].map((cell) => cell.textContent);
    expect(credits()).toEqual([formatMoney(0), formatMoney(0), formatMoney(0)]);
    expect(within(dialog).getByLabelText('Devolver Chá')).toHaveProperty('disabled', true);
    const active = () => dialog.querySelector('.return-type-selector .active')?.textContent;
    expect(active()).toBe('DevoluçãoGera crédito para o cliente');

    api.createSaleReturn.mockRejectedValueOnce(new Error('Falha de rede')).mockResolvedValue(undefined);
    fireEvent.change(cafe, { target: { value: '1' } });
    expect(credits()).toEqual([formatMoney(10), formatMoney(0), formatMoney(10)]);
    fireEvent.change(within(dialog).getByLabelText('Motivo'), { target: { value: ' embalagem violada ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirmar operação' }));
    expect((await within(dialog).findByRole('alert')).textContent).toMatch(/^Resultado da devolução desconhecido \(Falha de rede\)\. A operação ficou travada/);
    expect([cafe, within(dialog).getByLabelText('Motivo'), within(dialog).getByRole('button', { name: /^Troca/ })]
      .map((field) => (field as HTMLInputElement).disabled)).toEqual([true, true, true]);
    expect(cafe.value).toBe('1');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirmar operação' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Trocar ou devolver' })).toBeNull());
    const request = { type: 'RETURN', refundMethod: 'STORE_CREDIT', reason: 'embalagem violada', items: [{ saleItemId: 'a', quantity: 1 }] };
    expect(api.createSaleReturn.mock.calls).toEqual([['fin-1', request, 'id-2'], ['fin-1', request, 'id-2']]);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Devolução concluída e crédito disponibilizado ao cliente.');
  });

  it('an exchange lists the other finalised sales of the customer; closing and opening again starts afresh', async () => {
    const { dialog, api, container } = await openReturn(SOLD, [SOLD, OTHER, STRANGER]);
    fireEvent.click(within(dialog).getByRole('button', { name: /^Troca/ }));
    const replacement = within(dialog).getByLabelText('Nova venda finalizada') as HTMLSelectElement;
    expect([...replacement.options].map((option) => option.text)).toEqual(['Selecione', `6002 · ${formatMoney(12)}`]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog', { name: 'Trocar ou devolver' })).toBeNull();

    fireEvent.click(within(entryOf(container, '6001')).getByRole('button', { name: 'Trocar/devolver' }));
    const reopened = await screen.findByRole('dialog', { name: 'Trocar ou devolver' });
    fireEvent.click(within(reopened).getByRole('button', { name: /^Troca/ }));
    fireEvent.change(within(reopened).getByLabelText('Nova venda finalizada'), { target: { value: 'fin-2' } });
    fireEvent.change(within(reopened).getByLabelText('Devolver Café'), { target: { value: '1.5' } });
    fireEvent.change(within(reopened).getByLabelText('Motivo'), { target: { value: 'tamanho errado' } });
    api.createSaleReturn.mockResolvedValue(undefined);
    fireEvent.click(within(reopened).getByRole('button', { name: 'Confirmar operação' }));
    await waitFor(() => expect(api.createSaleReturn).toHaveBeenCalledTimes(1));
    expect(api.createSaleReturn).toHaveBeenCalledWith('fin-1', {
      type: 'EXCHANGE', refundMethod: 'NONE', replacementSaleId: 'fin-2', reason: 'tamanho errado', items: [{ saleItemId: 'a', quantity: 1.5 }],
    }, 'id-3');
  });

  it('a return of a sale without customer shows the banner and cannot be confirmed; an exchange can', async () => {
    const anonymous = { ...SOLD, customer: null };
    const { dialog } = await openReturn(anonymous, [anonymous, OTHER, STRANGER]);
    expect(dialog.querySelector('.pos-error')?.textContent).toBe('A venda precisa ter um cliente identificado para receber o crédito.');
    expect(within(dialog).getByRole('button', { name: 'Confirmar operação' })).toHaveProperty('disabled', true);
    fireEvent.click(within(dialog).getByRole('button', { name: /^Troca/ }));
    expect(dialog.querySelector('.pos-error')).toBeNull();
    expect(within(dialog).getByRole('button', { name: 'Confirmar operação' })).toHaveProperty('disabled', false);
    expect([...(within(dialog).getByLabelText('Nova venda finalizada') as HTMLSelectElement).options].map((option) => option.value))
      .toEqual(['', 'fin-2', 'fin-3']);
  });
});
