import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PayerAttempt } from '../bridge/types';
import type { WorkspaceInputs } from '../core/shell/workspaceSlot';
import { PayerCheckoutClient } from '../devices/payer/PayerCheckoutClient';
import { fakePayerPorts } from '../devices/payer/payerTestKit';
import { OFFLINE_NOTICE } from './frame/WorkspaceStore';
import { APPROVED_PAYER_GUARD_MESSAGE } from './payments/paymentFlow';
import { OPEN_CASH, saleFixture, workspaceInputs } from './testing/fixtures';
import { Workspace } from './Workspace';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function renderWorkspace(inputs: WorkspaceInputs) {
  const view = render(<Workspace {...inputs} />);
  return { ...view, rerender: (next: WorkspaceInputs) => view.rerender(<Workspace {...next} />) };
}

describe('workspace frame', () => {
  it('offline: takes the cash session from the snapshot, says so, and shows the diagnostics', async () => {
    const inputs = workspaceInputs({
      sync: { pending: 3, failed: 0, deadLetter: 0 },
      deviceHealth: [
        { kind: 'TEF', name: 'TEF', status: 'ERROR' },
        { kind: 'SCALE', name: 'Balança', status: 'READY' },
      ],
    });
    const { container } = renderWorkspace(inputs);
    expect(await screen.findByText('Caixa aberto · Ana Operadora')).toBeTruthy();
    expect(container.querySelector('.pos-nav .cash-open')).toBeTruthy();
    expect(inputs.onNotice).toHaveBeenCalledWith(OFFLINE_NOTICE);
    expect([...container.querySelectorAll('.pos-diagnostics span')].map((span) => span.textContent)).toEqual([
      '3 sincronizações pendentes', 'Atualização manual pela Central de downloads', '1 dispositivos com erro',
    ]);
  });

  it('offline without a snapshot shows the missing-catalogue error in the banner, closable', async () => {
    renderWorkspace(workspaceInputs({ offlineSnapshot: undefined }));
    const banner = await screen.findByRole('alert');
    expect(banner.className).toBe('pos-error');
    expect(banner.textContent).toContain('Este terminal ainda não possui um catálogo local sincronizado.');
    fireEvent.click(screen.getByRole('button', { name: 'Fechar erro' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('online: one failed read of the six updates nothing and shows the ERP message', async () => {
    const inputs = workspaceInputs({ online: true });
    inputs.api.currentCash.mockResolvedValue(OPEN_CASH);
    inputs.api.sales.mockRejectedValue(new Error('Falha ao listar vendas'));
    renderWorkspace(inputs);
    expect((await screen.findByRole('alert')).textContent).toContain('Falha ao listar vendas');
    expect(screen.getByText('Caixa fechado')).toBeTruthy();
    expect(inputs.api.posContext).toHaveBeenCalledWith('t-1');
    expect(inputs.api.cashHistory).toHaveBeenCalledWith('bu-1');
  });

  it('the notice shows only without an error, clears after 3 s, and closes by hand', () => {
    vi.useFakeTimers();
    const inputs = workspaceInputs({ online: true, notice: 'Caixa 01 ativado.' });
    renderWorkspace(inputs);
    expect(screen.getByRole('status').className).toBe('pos-notice tone-success');
    fireEvent.click(screen.getByRole('button', { name: 'Fechar aviso' }));
    expect(inputs.onNotice).toHaveBeenCalledWith('');
    vi.mocked(inputs.onNotice).mockClear();
    act(() => vi.advanceTimersByTime(2_999));
    expect(inputs.onNotice).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(inputs.onNotice).toHaveBeenCalledWith('');
  });

  it('F3, F4 and F6 switch views (F6 refreshes); the buttons run the same commands', async () => {
    const inputs = workspaceInputs({ online: true });
    const { container } = renderWorkspace(inputs);
    await vi.waitFor(() => expect(inputs.api.sales).toHaveBeenCalledTimes(1));
    const pressed = () => container.querySelector('.pos-nav [aria-pressed="true"]')!.textContent;
    expect(pressed()).toBe('F3 · Venda');
    fireEvent.keyDown(window, { key: 'F4' });
    expect(pressed()).toBe('F4 · Caixa');
    fireEvent.keyDown(window, { key: 'F6' });
    expect(pressed()).toBe('F6 · Histórico');
    await vi.waitFor(() => expect(inputs.api.sales).toHaveBeenCalledTimes(2));
    fireEvent.click(screen.getByRole('button', { name: 'F3 · Venda' }));
    expect(pressed()).toBe('F3 · Venda');
  });

  it('the calculator opens from the navigation bar and its keys never reach the shortcuts', () => {
    const { container } = renderWorkspace(workspaceInputs());
    fireEvent.click(screen.getByRole('button', { name: 'Calculadora' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.keyDown(dialog, { key: 'F4' });
    expect(container.querySelector('.pos-nav [aria-pressed="true"]')!.textContent).toBe('F3 · Venda');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('after a restart, a Payer charge approved in the ledger', () => {
  it('keeps its sale from being cancelled or dropped once the sale is continued, as rows in memory would', async () => {
    const fakes = fakePayerPorts();
    const attempt: PayerAttempt = {
      id: 'pag-a', saleId: 'venda-1', scope: 'c-1:bu-1:t-1', endpoint: 'http://127.0.0.1:6060', amount: 10, paymentType: 'DEBIT', status: 'PENDING',
    };
    fakes.ledger.claim(attempt);
    fakes.ledger.finish({ ...attempt, status: 'APPROVED', authorization: { transactionId: 'PAYER-77', authorizationCode: '123456' } });
    const inputs = workspaceInputs({ online: true });
    inputs.hardware.tef = new PayerCheckoutClient({ scope: 'c-1:bu-1:t-1', timeoutSeconds: 5 }, fakes.ports);
    inputs.configuration = { ...inputs.configuration, tefMode: 'PAYER' };
    const draft = saleFixture({ id: 'venda-1', number: '1001', status: 'DRAFT', total: '10', items: [{
      id: 'l1', productId: 'p-cafe', sku: 'CAF-500', name: 'Café Torrado 500g', quantity: '1',
      originalUnitPrice: '10', unitPrice: '10', originalTotal: '10', discountTotal: '0', finalTotal: '10',
    }] });
    inputs.api.currentCash.mockResolvedValue(OPEN_CASH);
    inputs.api.sales.mockResolvedValue([draft] as never);
    inputs.api.sale.mockResolvedValue(draft as never);
    renderWorkspace(inputs);
    await screen.findByText('Caixa aberto · Ana Operadora');

    // The history lists the sale left open before the restart; the operator continues it.
    fireEvent.keyDown(window, { key: 'F6' });
    await act(async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Continuar venda' }));
    });
    await screen.findByRole('heading', { name: 'Venda 1001' });

    for (const action of ['Cancelar', 'Nova venda']) {
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: action }));
      });
      expect(screen.getByRole('alert').textContent).toContain(APPROVED_PAYER_GUARD_MESSAGE);
      expect(screen.getByRole('heading', { name: 'Venda 1001' })).toBeTruthy();
    }
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(inputs.api.cancelSale).not.toHaveBeenCalled();
  });
});
