import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserSimulator } from '../../bridge/simulator';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { WorkspaceFrame } from '../frame/WorkspaceFrame';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import type { CashSession } from '../frame/types';
import { formatDateTime } from '../format/format';
import { OPEN_CASH, saleFixture, workspaceInputs } from '../testing/fixtures';
import { CashView } from './CashView';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const CONTEXT = { salesChannels: [{ id: 'canal-1' }], warehouses: [{ id: 'dep-1', name: 'Depósito Loja' }, { id: 'dep-2', name: 'Depósito Fundos' }] };

function renderCash(change: Partial<WorkspaceInputs> = {}, state: Partial<WorkspaceState> = {}) {
  const inputs = workspaceInputs(change);
  const store = new WorkspaceStore(inputs, { nextFrame: () => {} });
  store.set({ view: 'CASH', context: CONTEXT, ...state });
  const drawer = vi.spyOn(inputs.hardware.cashDrawer, 'open');
  const view = render(<WorkspaceFrame store={store} views={{ SALE: null, CASH: <CashView store={store} />, HISTORY: null }} />);
  return { ...view, store, inputs, api: inputs.api, drawer };
}

/** Answers the open prompt: the typed text and "Confirmar", or "Cancelar" without text. */
async function answerPrompt(title: string, text: string | undefined) {
  const dialog = await screen.findByRole('dialog', { name: title });
  if (text === undefined) {
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancelar' }));
  } else {
    fireEvent.change(within(dialog).getByRole(dialog.querySelector('input[type="number"]') ? 'spinbutton' : 'textbox'), { target: { value: text } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirmar' }));
  }
  await waitFor(() => expect(screen.queryByRole('dialog', { name: title })).toBeNull());
}

describe('opening form', () => {
  it('online: opens the chosen warehouse with the typed float, shows the session and opens the drawer', async () => {
    const { container, api, inputs, drawer } = renderCash({ online: true });
    api.openCash.mockResolvedValue(OPEN_CASH);
    const form = container.querySelector('.cash-screen form.cash-card') as HTMLFormElement;
    expect(form.textContent).toContain('Início da jornada');
    expect(within(form).getByRole('heading', { name: 'Abrir caixa' })).toBeTruthy();
    const amount = within(form).getByLabelText('Fundo de troco') as HTMLInputElement;
    expect([amount.name, amount.value, amount.min, amount.step, amount.required]).toEqual(['amount', '0.00', '0', '0.01', true]);
    const warehouse = within(form).getByLabelText('Depósito') as HTMLSelectElement;
    expect([warehouse.name, warehouse.value, warehouse.required]).toEqual(['warehouseId', 'dep-1', true]);

    fireEvent.change(warehouse, { target: { value: 'dep-2' } });
    fireEvent.change(amount, { target: { value: '150.50' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Confirmar abertura' }));

    expect(await screen.findByText('Sessão em andamento')).toBeTruthy();
    expect(api.openCash).toHaveBeenCalledWith({ terminalId: 't-1', warehouseId: 'dep-2', openingAmount: 150.5, idempotencyKey: expect.any(String) });
    expect(drawer).toHaveBeenCalledTimes(1);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Caixa aberto com sucesso.');
  });

  it('offline: records CASH_OPENED in the outbox and shows the offline session', async () => {
    const { inputs, drawer } = renderCash();
    fireEvent.change(screen.getByLabelText('Fundo de troco'), { target: { value: '80' } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirmar abertura' }));

    expect(await screen.findByRole('heading', { name: 'Caixa offline' })).toBeTruthy();
    expect(screen.getByText('R$ 80,00 de abertura')).toBeTruthy();
    expect(screen.getByText('Caixa aberto · Operador offline')).toBeTruthy();
    const [event] = browserSimulator.getDueSyncEvents(10);
    expect(event).toMatchObject({ aggregateType: 'CashSession', eventType: 'CASH_OPENED', payload: { warehouseId: 'dep-1', openingAmount: 80 } });
    expect(event.aggregateId).toBe((event.payload as { cashSessionId: string }).cashSessionId);
    expect(drawer).toHaveBeenCalledTimes(1);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Caixa offline aberto em Depósito Loja.');
  });

  it('offline, a failed outbox write keeps the form, the drawer closed and no notice', async () => {
    const { store, inputs, drawer } = renderCash();
    vi.spyOn(store, 'recordOfflineEvent').mockRejectedValue(new Error('database is locked'));
    fireEvent.click(screen.getByRole('button', { name: 'Confirmar abertura' }));
    expect((await screen.findByRole('alert')).textContent).toContain('database is locked');
    expect(screen.getByRole('heading', { name: 'Abrir caixa' })).toBeTruthy();
    expect(screen.getByText('Caixa fechado')).toBeTruthy();
    expect(drawer).not.toHaveBeenCalled();
    expect(inputs.onNotice).not.toHaveBeenCalled();
  });

  it('cannot be submitted without warehouses', () => {
    renderCash({}, { context: { salesChannels: [], warehouses: [] } });
    expect((screen.getByRole('button', { name: 'Confirmar abertura' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('open session card', () => {
  const history: CashSession[] = Array.from({ length: 10 }, (_, index) => ({
    id: `s-${index}`, status: 'CLOSED', openedAt: '2026-12-10T12:00:00.000Z', differenceAmount: String(index),
  }));

  it('shows the session, its operator among the sellers, the actions and the last 8 sessions', () => {
    const { container } = renderCash({ online: true }, {
      currentCash: OPEN_CASH, cashHistory: history, sellers: [{ id: 'op-2', name: 'Bruno' }, { id: 'op-1', name: 'Ana Operadora' }],
    });
    const card = container.querySelector('.cash-screen .cash-card.open') as HTMLElement;
    expect(card.textContent).toContain('Sessão em andamento');
    expect(within(card).getByRole('heading', { name: 'Caixa 01' })).toBeTruthy();
    expect(within(card).getByText('R$ 100,00 de abertura')).toBeTruthy();
    expect(within(card).getByText(`Aberto em ${formatDateTime(OPEN_CASH.openedAt)}`)).toBeTruthy();
    expect((within(card).getByLabelText('Operador atual') as HTMLSelectElement).value).toBe('op-1');
    const actions = [...card.querySelectorAll('.cash-actions button')];
    expect(actions.map((button) => [button.textContent, button.className])).toEqual([
      ['Suprimento', 'secondary'], ['Sangria', 'secondary'], ['Conferir e fechar', 'danger'],
    ]);
    const lines = [...container.querySelectorAll('.cash-history-mini li')].map((li) => li.textContent);
    expect(lines).toHaveLength(8);
    expect(lines[1]).toBe('10/12/2026 Fechado · diferença R$\u00a01,00');
  });

  it('choosing another seller only picks (also by arrow key); the confirm button changes the operator', async () => {
    const { api, inputs } = renderCash({ online: true }, { currentCash: OPEN_CASH, sellers: [{ id: 'op-1', name: 'Ana Operadora' }, { id: 'op-2', name: 'Bruno' }] });
    api.switchCashOperator.mockResolvedValue(undefined);
    const confirm = screen.getByRole('button', { name: 'Confirmar troca de operador' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Operador atual'), { target: { value: 'op-2' } });
    await new Promise((settle) => setTimeout(settle, 0));
    expect(api.switchCashOperator).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Operador atual') as HTMLSelectElement).value).toBe('op-2');
    expect(confirm.disabled).toBe(false);
    fireEvent.click(confirm);
    await waitFor(() => expect(inputs.onNotice).toHaveBeenCalledWith('Operador do caixa alterado.'));
    expect(api.switchCashOperator).toHaveBeenCalledWith('caixa-1', 'op-2', 'Troca solicitada no terminal');
  });
});

describe('movements and closing through the prompt', () => {
  it('a withdrawal asks amount and reason, sends them and opens the drawer', async () => {
    const { api, drawer } = renderCash({ online: true }, { currentCash: OPEN_CASH });
    api.cashMovement.mockResolvedValue(undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Sangria' }));
    expect(screen.getByLabelText('Valor')).toHaveProperty('type', 'number');
    await answerPrompt('Registrar sangria', '50');
    expect(screen.getByLabelText('Motivo')).toBeTruthy();
    await answerPrompt('Justificativa da movimentação', 'Depósito bancário');
    await waitFor(() => expect(drawer).toHaveBeenCalledTimes(1));
    expect(api.cashMovement).toHaveBeenCalledWith('caixa-1', 'withdrawal', { amount: 50, reason: 'Depósito bancário', idempotencyKey: expect.any(String) });
  });

  it('offline, a withdrawal whose outbox write fails shows the error, opens no drawer and says nothing else', async () => {
    const { store, inputs, drawer } = renderCash({}, { currentCash: OPEN_CASH });
    vi.spyOn(store, 'recordOfflineEvent').mockRejectedValue(new Error('database is locked'));
    fireEvent.click(screen.getByRole('button', { name: 'Sangria' }));
    await answerPrompt('Registrar sangria', '50');
    await answerPrompt('Justificativa da movimentação', 'Depósito bancário');
    expect((await screen.findByRole('alert')).textContent).toContain('database is locked');
    expect(drawer).not.toHaveBeenCalled();
    expect(inputs.onNotice).not.toHaveBeenCalled();
  });

  it('closing asks the count and the note, then shows the difference and the opening form', async () => {
    const { api, inputs, store } = renderCash({ online: true }, { currentCash: OPEN_CASH, sale: saleFixture() });
    api.closeCash.mockResolvedValue({ ...OPEN_CASH, status: 'CLOSED', differenceAmount: '-20' });
    fireEvent.click(screen.getByRole('button', { name: 'Conferir e fechar' }));
    await answerPrompt('Conferência de caixa', '80');
    await answerPrompt('Fechamento de caixa', undefined);
    expect(await screen.findByRole('heading', { name: 'Abrir caixa' })).toBeTruthy();
    expect(inputs.onNotice).toHaveBeenCalledWith('Caixa fechado. Diferença: -R$\u00a020,00');
    expect(api.closeCash).toHaveBeenCalledWith('caixa-1', { countedAmount: 80, note: undefined, idempotencyKey: expect.any(String) });
    expect(store.state.sale).toBeNull();
  });
});
