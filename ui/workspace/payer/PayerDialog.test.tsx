import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PayerAttempt } from '../../bridge/types';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { PayerCheckoutClient, payerOrderNotHeldMessage } from '../../devices/payer/PayerCheckoutClient';
import { FakeCheckout, fakePayerPorts } from '../../devices/payer/payerTestKit';
import type { WorkspaceCommand } from '../frame/frameCommands';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import { OPEN_CASH, apiOf, saleFixture, workspaceInputs } from '../testing/fixtures';
import { PayerDialog } from './PayerDialog';
import { PayerDiagnosticsButton } from './PayerDiagnosticsButton';
import {
  PAYER_APPROVED_INFO,
  PAYER_CONTINUE_NOTE,
  PAYER_NONE_INFO,
  PAYER_NO_REFUND_NOTE,
  PAYER_ORIGIN_INFO,
  PAYER_READ_FAILED_INFO,
  PAYER_RELEASED_INFO,
  PAYER_UNCONFIRMED_INFO,
} from './payerRules';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const SCOPE = 'c-1:bu-1:t-1';
const ATTEMPT: PayerAttempt = {
  id: 'pag-a', saleId: 'venda-1', scope: SCOPE, endpoint: 'http://127.0.0.1:6060', amount: 60, paymentType: 'DEBIT', status: 'PENDING',
};

/**
 * The dialog and the strip's button over a store whose TEF is a Payer client on the in-memory ledger and
 * checkout. `payer: false` puts a TEF of another mode in its place.
 */
function renderPayer(options: {
  payer?: boolean;
  inputs?: Partial<WorkspaceInputs>;
  state?: Partial<WorkspaceState>;
  /** Runs before the first render (the start's read). */
  before?: (fakes: ReturnType<typeof fakePayerPorts>) => void;
} = {}) {
  const fakes = fakePayerPorts();
  options.before?.(fakes);
  const payer = new PayerCheckoutClient({ scope: SCOPE, timeoutSeconds: 5 }, fakes.ports);
  const inputs = workspaceInputs({ online: true, ...options.inputs });
  if (options.payer !== false) {
    inputs.hardware.tef = payer;
    inputs.configuration = { ...inputs.configuration, tefMode: 'PAYER' };
  }
  const store = new WorkspaceStore(inputs, { nextFrame: () => {} });
  store.set({ currentCash: OPEN_CASH, sale: saleFixture({ total: '100' }), ...options.state });
  const opened: string[] = [];
  const openOriginal = (saleId: string): WorkspaceCommand => ({
    name: 'openOriginalSale', label: 'Ver venda original', perform: () => {
      opened.push(saleId);
    },
  });
  render(
    <>
      <footer><PayerDiagnosticsButton store={store} /></footer>
      <PayerDialog store={store} openOriginalSale={openOriginal} />
    </>,
  );
  return { store, inputs, payer, opened, ...fakes };
}

/** The checkout holds the attempt's order, still pending. */
function orderAtCheckout(checkout: FakeCheckout) {
  checkout.next({ pendingQueries: Infinity });
  checkout.handle('/Client/request', { command: 'PAYMENT', value: 60, paymentType: 'DEBIT', documentNumber: 'TAVRIN-pag-a' });
}

const stripButton = () => screen.queryByRole('button', { name: 'Consultar pendência Payer' }) as HTMLButtonElement | null;

async function openDialog() {
  await act(async () => {
    fireEvent.click(stripButton()!);
  });
  return screen.getByRole('dialog', { name: 'Pendência Payer' });
}

function showDialog(store: WorkspaceStore) {
  act(() => store.set({ payerDialogOpen: true }));
}

async function query(store: WorkspaceStore) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Consultar resultado na Payer' }));
  });
  await waitFor(() => expect(store.state.busy).toBe(false));
}

describe('the diagnostics strip', () => {
  it.each<[string, Parameters<typeof renderPayer>[0], (ledger: ReturnType<typeof fakePayerPorts>['ledger']) => void, boolean]>([
    ['the Payer as TEF mode, nothing pending', {}, () => {}, true],
    ['another TEF mode, nothing pending', { payer: false }, () => {}, false],
  ])('%s: offered %s', async (_case, options, arrange, offered) => {
    const { ledger } = renderPayer(options);
    arrange(ledger);
    await waitFor(() => expect(stripButton() !== null).toBe(offered));
  });

  it('an unreadable ledger at start goes to the dialog\'s info text, not to the error banner', async () => {
    const { store } = renderPayer({
      before: ({ ledger }) => vi.spyOn(ledger, 'unsettledAttempt').mockImplementation(() => {
        throw 'poisoned lock: another task failed inside';
      }),
    });
    await waitFor(() => expect(stripButton()).toBeTruthy());
    showDialog(store);
    expect(await screen.findByText(PAYER_READ_FAILED_INFO)).toBeTruthy();
    expect(store.state.error).toBe('');
  });

  it('is disabled while a step runs', async () => {
    const { store } = renderPayer();
    await waitFor(() => expect(stripButton()).toBeTruthy());
    act(() => store.set({ busy: true }));
    expect(stripButton()!.disabled).toBe(true);
  });
});

describe('the Payer dialog', () => {
  it('shows the pending attempt with the fixed notes; closing leaves everything as it was', async () => {
    const { store, ledger, checkout } = renderPayer();
    ledger.claim(ATTEMPT);
    await waitFor(() => expect(stripButton()).toBeTruthy());
    const dialog = await openDialog();
    expect(dialog.className).toBe('payment-dialog payer-recovery-dialog');
    expect(dialog.textContent).toContain(PAYER_NO_REFUND_NOTE);
    expect(dialog.textContent).toContain('R$\u00a060,00 · Venda venda-1');
    expect(dialog.textContent).toContain('Aguardando resultado confirmado');
    expect(dialog.textContent).toContain(PAYER_CONTINUE_NOTE);
    expect(checkout.calls).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Fechar pendência Payer' }));
    expect(store.state.payerDialogOpen).toBe(false);
    expect(ledger.unsettledAttempt()).toEqual(ATTEMPT);
  });

  it('a query that finds the current sale\'s attempt refused frees its payment: protection off, dialog closed, rows emptied', async () => {
    const { store, ledger, checkout } = renderPayer({
      state: { paymentOpen: true, payerProtected: true, paymentRows: [{ id: 'pag-a' }] },
    });
    ledger.claim(ATTEMPT);
    checkout.next({ outcome: 'REJECTED', pendingQueries: 0 });
    checkout.handle('/Client/request', { command: 'PAYMENT', value: 60, paymentType: 'DEBIT', documentNumber: 'TAVRIN-pag-a' });
    showDialog(store);
    await query(store);
    expect(screen.getByText(PAYER_RELEASED_INFO)).toBeTruthy();
    expect(store.state).toMatchObject({ payerProtected: false, paymentOpen: false, paymentRows: [] });
    expect(ledger.rows.get('pag-a')?.status).toBe('REJECTED');
    expect(screen.queryByText('R$\u00a060,00 · Venda venda-1')).toBeNull();
    expect(checkout.orders).toHaveLength(1);
  });

  it.each<[string, (fakes: ReturnType<typeof renderPayer>) => void, string, string | null]>([
    ['nothing pending', () => {}, PAYER_NONE_INFO, null],
    ['an approval', ({ ledger, checkout }) => {
      ledger.claim(ATTEMPT);
      orderAtCheckout(checkout);
      checkout.settle();
    }, PAYER_APPROVED_INFO, 'Aprovado, aguardando conciliação'],
    ['still no result', ({ ledger, checkout }) => {
      ledger.claim(ATTEMPT);
      orderAtCheckout(checkout);
    }, PAYER_UNCONFIRMED_INFO, 'Aguardando resultado confirmado'],
  ])('a query finding %s', async (_case, arrange, info, line) => {
    const setup = renderPayer({ state: { sale: saleFixture({ id: 'venda-2' }), paymentOpen: true, payerProtected: true } });
    arrange(setup);
    showDialog(setup.store);
    await query(setup.store);
    expect(screen.getByText(info)).toBeTruthy();
    if (line) expect(screen.getByText(line)).toBeTruthy();
    expect(setup.store.state).toMatchObject({ paymentOpen: true, payerProtected: true });
    expect(setup.checkout.calls.filter((call) => call.startsWith('POST'))).toHaveLength(line ? 1 : 0);
  });

  it('under another TEF configuration the query only says where to look', async () => {
    const { store, checkout } = renderPayer({ payer: false });
    showDialog(store);
    await query(store);
    expect(screen.getByText(PAYER_ORIGIN_INFO)).toBeTruthy();
    expect(checkout.calls).toEqual([]);
  });

  it('a failed query shows its message in the dialog', async () => {
    const { store, ledger, checkout } = renderPayer();
    ledger.claim(ATTEMPT);
    checkout.failNext.set('/Client/response', 'Tempo esgotado ao falar com a Payer');
    showDialog(store);
    await query(store);
    expect(screen.getByRole('dialog').textContent).toContain('Tempo esgotado ao falar com a Payer');
    expect(ledger.unsettledAttempt()).toEqual(ATTEMPT);
  });

  it('"Ver venda original" closes the dialog and opens the attempt\'s sale to continue it', async () => {
    const { store, ledger, opened } = renderPayer();
    ledger.claim({ ...ATTEMPT, saleId: 'venda-0' });
    await waitFor(() => expect(stripButton()).toBeTruthy());
    await openDialog();
    fireEvent.click(screen.getByRole('button', { name: 'Ver venda original' }));
    expect(store.state.payerDialogOpen).toBe(false);
    expect(opened).toEqual(['venda-0']);
  });
});

describe('an attempt that only a supervisor can settle', () => {
  it('a pending attempt whose order the checkout no longer holds: the query says so and why', async () => {
    const { store, ledger, checkout } = renderPayer();
    ledger.claim(ATTEMPT);
    checkout.placeOutsideOrder('BALCAO-9', 20);
    showDialog(store);
    await query(store);
    expect(screen.getByRole('alert').textContent).toBe(payerOrderNotHeldMessage(ATTEMPT));
    expect(screen.getByText(PAYER_UNCONFIRMED_INFO)).toBeTruthy();
    expect(ledger.unsettledAttempt()).toEqual(ATTEMPT);
  });

  it('an approved attempt whose sale the ERP holds as cancelled: said when the dialog opens', async () => {
    const { ledger, inputs } = renderPayer();
    ledger.claim(ATTEMPT);
    ledger.finish({ ...ATTEMPT, status: 'APPROVED', authorization: { transactionId: 'PAYER-1', authorizationCode: 'A1' } });
    apiOf({ inputs }).sale.mockResolvedValue({ id: 'venda-1', status: 'CANCELLED' });
    await waitFor(() => expect(stripButton()).toBeTruthy());
    await openDialog();
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('a venda foi cancelada no TAVRIN com o pagamento aprovado'));
    expect(apiOf({ inputs }).sale).toHaveBeenCalledWith('venda-1');
    expect(ledger.unsettledAttempt()?.status).toBe('APPROVED');
  });
});
