import { afterEach, describe, expect, it, vi } from 'vitest';
import { CentralApiError } from '../../core/api/CentralApiError';
import type { PayerAttempt } from '../../bridge/types';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { PayerCheckoutClient } from '../../devices/payer/PayerCheckoutClient';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import type { Sale, SaleItem } from '../frame/types';
import { formatMoney } from '../format/format';
import { EMPTY_SALE_MESSAGE } from '../receipt/nonFiscalReceipt';
import { OPEN_CASH, saleFixture, workspaceInputs } from '../testing/fixtures';
import {
  cancelCurrentSale,
  chooseReturnType,
  closeReturn,
  continueSale,
  markCurrentPreSale,
  openSale,
  printNonFiscal,
  printSecondCopy,
  reprintLastReceipt,
  showSummary,
  startReturn,
  submitReturn,
  suspendCurrentSale,
} from './historyOperations';
import { UNSETTLED_REQUEST_MESSAGE } from '../frame/pendingKeys';
import { historyPanel } from './historyPanel';
import {
  CANCEL_PROMPT,
  CANCELLED_NOTICE,
  DISCARDED_NOTICE,
  LOCAL_SALE_SUSPEND_MESSAGE,
  NO_RETURN_ITEMS_MESSAGE,
  OFFLINE_DETAIL_MESSAGE,
  OFFLINE_RESUME_MESSAGE,
  OFFLINE_RETURN_MESSAGE,
  OFFLINE_SECOND_COPY_MESSAGE,
  OFFLINE_SUSPEND_MESSAGE,
  PAYER_CANCELLED_NOTICE,
  PAYER_READ_FAILED_MESSAGE,
  PAYER_RECONCILED_NOTICE,
  PRE_SALE_NOTICE,
  SUSPEND_PROMPT,
} from './historyRules';

afterEach(() => vi.restoreAllMocks());

// The native PIN check (the manager for 24681357); off by default, as in the browser simulator.
const pinCheck = vi.hoisted(() => ({ available: false }));
vi.mock('../../bridge/commands', async (original) => ({
  ...(await original<typeof import('../../bridge/commands')>()),
  administrativePinCheckAvailable: () => pinCheck.available,
  verifyAdministrativePin: async (pin: string) => {
    if (pin === '24681357') return { id: 'mgr-1', name: 'Gerente Ana' };
    throw new Error('PIN inválido. Restam 4 tentativa(s)');
  },
}));
afterEach(() => {
  pinCheck.available = false;
});

/** Inputs whose configuration puts `actions` behind the manager's PIN, checked natively. */
function requiringManager(actions: string[], change: Partial<WorkspaceInputs> = {}): Partial<WorkspaceInputs> {
  pinCheck.available = true;
  const inputs = workspaceInputs({ online: true, ...change });
  return { ...change, configuration: { ...inputs.configuration, supervisorActions: actions } };
}

const GUARD_MESSAGE = 'Esta venda tem pagamento aprovado no cartão via TEF ainda não gravado.';

const line = (id: string, quantity: string): SaleItem => ({
  id, productId: `p-${id}`, sku: `SKU-${id}`, name: `Produto ${id}`, quantity,
  originalUnitPrice: '10', unitPrice: '10', originalTotal: '10', discountTotal: '0', finalTotal: '10',
});
const CURRENT = saleFixture({ id: 'venda-1', number: '1001', items: [line('l1', '1')], total: '10' });

function setup(change: Partial<WorkspaceInputs> = {}, state: Partial<WorkspaceState> = {}, guard?: string) {
  const inputs = workspaceInputs({ online: true, ...change });
  let next = 0;
  const store = new WorkspaceStore(inputs, { nextFrame: () => {}, randomUUID: () => `id-${++next}` });
  store.discardGuards = guard ? [() => guard] : [];
  store.set({ currentCash: OPEN_CASH, sale: CURRENT, ...state });
  const print = vi.spyOn(inputs.hardware.thermalPrinter, 'print').mockResolvedValue();
  return { store, inputs, api: inputs.api, print, panel: historyPanel(store) };
}

/** Waits for the prompt titled `title`, then confirms `text` or (undefined) cancels it. */
async function answer(store: WorkspaceStore, title: string, text: string | undefined) {
  await vi.waitFor(() => expect(store.state.prompt?.title).toBe(title));
  if (text === undefined) {
    store.answerPrompt(false);
  } else {
    store.setPromptInput(text);
    store.answerPrompt(true);
  }
}

/** The Payer checkout client in the TEF slot, its ledger answering `attempt` as the pending one. */
function payerTef(attempt: PayerAttempt | null | Error) {
  const ports = {
    unsettled: vi.fn(async () => {
      if (attempt instanceof Error) throw attempt;
      return attempt;
    }),
    complete: vi.fn(async (_saleId: string, _scope: string) => {}),
  };
  return { tef: new PayerCheckoutClient({ scope: 'c-1:bu-1:t-1' }, ports), ...ports };
}

const attemptOf = (saleId: string, status = 'APPROVED', transactionId = 'PAYER-77'): PayerAttempt => ({
  id: 'pag-9', saleId, scope: 'scope', endpoint: 'http://127.0.0.1:6060', amount: 10, paymentType: 'DEBIT', status,
  authorization: { transactionId, authorizationCode: '123456' },
});

describe('suspend', () => {
  it.each<[string, Partial<WorkspaceInputs>, Partial<WorkspaceState>, string]>([
    ['offline', { online: false }, {}, OFFLINE_SUSPEND_MESSAGE],
    ['a sale started offline that only this terminal holds', {}, { saleIsLocal: true }, LOCAL_SALE_SUSPEND_MESSAGE],
  ])('refused %s, before any prompt', async (_case, change, state, message) => {
    const { store, api } = setup(change, state);
    await suspendCurrentSale(store);
    expect(store.state).toMatchObject({ error: message, prompt: null, sale: CURRENT });
    expect(api.suspendSale).not.toHaveBeenCalled();
  });

  it.each<[string, string, string | undefined]>([
    ['an empty reason suspends without one', '   ', undefined],
    ['a typed reason is sent trimmed', '  cliente foi buscar dinheiro ', 'cliente foi buscar dinheiro'],
  ])('%s; the sale leaves the screen and the workspace refreshes', async (_case, typed, reason) => {
    const { store, api } = setup();
    api.suspendSale.mockResolvedValue(undefined);
    const done = suspendCurrentSale(store);
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ ...SUSPEND_PROMPT, input: '' }));
    await answer(store, SUSPEND_PROMPT.title, typed);
    await done;
    expect(api.suspendSale).toHaveBeenCalledWith('venda-1', reason);
    expect(store.state.sale).toBeNull();
    expect(api.sales).toHaveBeenCalledWith('bu-1');
  });

  it('a cancelled prompt stops; a failed call keeps the sale and shows the message', async () => {
    const { store, api } = setup();
    const cancelled = suspendCurrentSale(store);
    await answer(store, SUSPEND_PROMPT.title, undefined);
    await cancelled;
    expect(api.suspendSale).not.toHaveBeenCalled();

    api.suspendSale.mockRejectedValue(new CentralApiError('Venda não está aberta', 409, '/pos/sales/venda-1/suspend'));
    const failed = suspendCurrentSale(store);
    await answer(store, SUSPEND_PROMPT.title, '');
    await failed;
    expect(store.state).toMatchObject({ sale: CURRENT, error: 'Venda não está aberta' });
  });

  it('a discard guard keeps the sale on screen', async () => {
    const { store, api } = setup({}, {}, GUARD_MESSAGE);
    await suspendCurrentSale(store);
    expect(store.state).toMatchObject({ error: GUARD_MESSAGE, prompt: null, sale: CURRENT });
    expect(api.suspendSale).not.toHaveBeenCalled();
  });
});

describe('pre-sale', () => {
  it('online the answer becomes the current sale', async () => {
    const { store, api, inputs } = setup();
    api.markPreSale.mockResolvedValue({ ...CURRENT, status: 'PRE_SALE' });
    await markCurrentPreSale(store);
    expect(store.state.sale?.status).toBe('PRE_SALE');
    expect(inputs.onNotice).toHaveBeenLastCalledWith(PRE_SALE_NOTICE);
  });

  it('offline refused', async () => {
    const { store, api } = setup({ online: false });
    await markCurrentPreSale(store);
    expect(store.state.error).toBe(OFFLINE_SUSPEND_MESSAGE);
    expect(api.markPreSale).not.toHaveBeenCalled();
  });
});

describe('cancel', () => {
  it('when the shop requires the manager: a wrong PIN keeps the sale, the manager PIN lets the discard through', async () => {
    const refused = setup(requiringManager(['CANCEL_SALE'], { online: false }));
    const first = cancelCurrentSale(refused.store);
    await answer(refused.store, 'Autorização do gestor · Cancelar venda', '11112222');
    await first;
    expect(refused.store.state).toMatchObject({ sale: CURRENT, error: 'PIN inválido. Restam 4 tentativa(s)' });

    const granted = setup(requiringManager(['CANCEL_SALE'], { online: false }));
    const second = cancelCurrentSale(granted.store);
    await answer(granted.store, 'Autorização do gestor · Cancelar venda', '24681357');
    await second;
    expect(granted.store.state.sale).toBeNull();
    expect(granted.inputs.onNotice).toHaveBeenLastCalledWith(DISCARDED_NOTICE);
  });

  it.each<[string, Partial<WorkspaceInputs>, Partial<WorkspaceState>]>([
    ['offline', { online: false }, {}],
    ['online, a sale started offline', {}, { saleIsLocal: true }],
  ])('%s: discards the sale without asking a reason and records nothing', async (_case, change, state) => {
    const { store, api, inputs } = setup(change, state);
    await cancelCurrentSale(store);
    expect(store.state).toMatchObject({ sale: null, saleIsLocal: false, prompt: null });
    expect(inputs.onNotice).toHaveBeenLastCalledWith(DISCARDED_NOTICE);
    expect(api.cancelSale).not.toHaveBeenCalled();
  });

  it('a discard guard keeps the sale, online and offline', async () => {
    for (const online of [true, false]) {
      const { store, api } = setup({ online }, {}, GUARD_MESSAGE);
      await cancelCurrentSale(store);
      expect(store.state).toMatchObject({ error: GUARD_MESSAGE, sale: CURRENT, prompt: null });
      expect(api.cancelSale).not.toHaveBeenCalled();
    }
  });

  it('online asks a required reason; an empty answer or a cancel stops', async () => {
    const { store, api } = setup();
    for (const typed of ['  ', undefined]) {
      const done = cancelCurrentSale(store);
      await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ ...CANCEL_PROMPT, input: '' }));
      await answer(store, CANCEL_PROMPT.title, typed);
      await done;
    }
    expect(api.cancelSale).not.toHaveBeenCalled();
    expect(store.state.sale).toEqual(CURRENT);
  });

  it('a retry after a failed call keeps the key of this cancellation; the next cancellation draws a new one', async () => {
    const { store, api, inputs } = setup();
    api.cancelSale
      .mockRejectedValueOnce(new Error('Tempo esgotado ao falar com o servidor'))
      .mockResolvedValue({ ...CURRENT, status: 'CANCELLED' });
    const done = cancelCurrentSale(store);
    await answer(store, CANCEL_PROMPT.title, ' cliente desistiu ');
    // The prompt comes back with the reason and the failure on screen; confirming retries the same request.
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ title: CANCEL_PROMPT.title, input: 'cliente desistiu' }));
    expect(store.state.error).toBe('Tempo esgotado ao falar com o servidor');
    expect(store.state.sale).toEqual(CURRENT);
    store.answerPrompt(true);
    await done;

    expect(api.cancelSale.mock.calls).toEqual([
      ['venda-1', 'cliente desistiu', 'id-1'],
      ['venda-1', 'cliente desistiu', 'id-1'],
    ]);
    expect(store.state).toMatchObject({ sale: null, prompt: null, error: '' });
    expect(inputs.onNotice).toHaveBeenLastCalledWith(CANCELLED_NOTICE);
    expect(api.sales).toHaveBeenCalled();

    store.set({ sale: saleFixture({ id: 'venda-2' }) });
    const next = cancelCurrentSale(store);
    await answer(store, CANCEL_PROMPT.title, 'erro de digitação');
    await next;
    expect(api.cancelSale).toHaveBeenLastCalledWith('venda-2', 'erro de digitação', 'id-2');
  });

  it.each<[string, Error]>([
    ['the ERP refused it', new CentralApiError('Venda já finalizada', 409, '/sales/venda-1/cancel')],
    ['the ERP refused the reason', new CentralApiError('Motivo inválido', 422, '/sales/venda-1/cancel')],
  ])('giving up after a definite refusal (%s) ends the operation: cancelling again is a new request', async (_case, refusal) => {
    const { store, api } = setup();
    api.cancelSale.mockRejectedValueOnce(refusal).mockResolvedValue(CURRENT);
    const first = cancelCurrentSale(store);
    await answer(store, CANCEL_PROMPT.title, 'cliente desistiu');
    await answer(store, CANCEL_PROMPT.title, undefined);
    await first;
    expect(store.state).toMatchObject({ sale: CURRENT, error: refusal.message });

    const second = cancelCurrentSale(store);
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ title: CANCEL_PROMPT.title, input: '' }));
    await answer(store, CANCEL_PROMPT.title, 'cliente desistiu');
    await second;
    expect(api.cancelSale.mock.calls.map((call) => call[2])).toEqual(['id-1', 'id-2']);
  });

  it.each<[string, Error]>([
    ['a lost connection', new Error('Failed to fetch')],
    ['a time-out', new CentralApiError('Tempo esgotado', 408, '/sales/venda-1/cancel')],
    ['a server error', new CentralApiError('API indisponível (503)', 503, '/sales/venda-1/cancel')],
  ])('after %s only the reason sent may go, with its key, until the ERP answers', async (_case, lost) => {
    const { store, api, inputs } = setup();
    api.cancelSale.mockRejectedValueOnce(lost).mockResolvedValue({ ...CURRENT, status: 'CANCELLED' });
    const first = cancelCurrentSale(store);
    await answer(store, CANCEL_PROMPT.title, 'cliente desistiu');
    // The operator edits the reason: refused before sending, and the prompt comes back with the reason sent.
    await vi.waitFor(() => expect(store.state.prompt?.input).toBe('cliente desistiu'));
    store.setPromptInput('produto com defeito');
    store.answerPrompt(true);
    await vi.waitFor(() => expect(store.state.prompt?.input).toBe('cliente desistiu'));
    expect(store.state.error).toBe(UNSETTLED_REQUEST_MESSAGE);
    expect(api.cancelSale).toHaveBeenCalledTimes(1);

    // Giving up keeps the lock: cancelling the sale again offers the reason sent and sends it with its key.
    store.answerPrompt(false);
    await first;
    expect(store.state.sale).toEqual(CURRENT);
    const second = cancelCurrentSale(store);
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ title: CANCEL_PROMPT.title, input: 'cliente desistiu' }));
    expect(store.state.error).toBe(UNSETTLED_REQUEST_MESSAGE);
    store.answerPrompt(true);
    await second;
    expect(api.cancelSale.mock.calls).toEqual([
      ['venda-1', 'cliente desistiu', 'id-1'],
      ['venda-1', 'cliente desistiu', 'id-1'],
    ]);
    expect(store.state).toMatchObject({ sale: null, prompt: null });
    expect(inputs.onNotice).toHaveBeenLastCalledWith(CANCELLED_NOTICE);
  });

  it('a cancellation with an unknown outcome locks only its own sale', async () => {
    const { store, api } = setup();
    api.cancelSale.mockRejectedValueOnce(new Error('Failed to fetch')).mockResolvedValue({ ...CURRENT, status: 'CANCELLED' });
    const first = cancelCurrentSale(store);
    await answer(store, CANCEL_PROMPT.title, 'cliente desistiu');
    await answer(store, CANCEL_PROMPT.title, undefined);
    await first;

    store.set({ sale: saleFixture({ id: 'venda-2' }), error: '' });
    const other = cancelCurrentSale(store);
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ title: CANCEL_PROMPT.title, input: '' }));
    expect(store.state.error).toBe('');
    await answer(store, CANCEL_PROMPT.title, 'erro de digitação');
    await other;
    expect(api.cancelSale).toHaveBeenLastCalledWith('venda-2', 'erro de digitação', 'id-2');
  });

  it.each<[string, PayerAttempt | null | Error, string, string]>([
    ['the Payer attempt of the cancelled sale is kept for the query', attemptOf('venda-1', 'PENDING'), PAYER_CANCELLED_NOTICE, ''],
    ['an attempt of another sale leaves the ordinary notice', attemptOf('venda-9', 'PENDING'), CANCELLED_NOTICE, ''],
    ['no attempt', null, CANCELLED_NOTICE, ''],
    ['an unreadable ledger says so', new Error('poisoned lock'), CANCELLED_NOTICE, PAYER_READ_FAILED_MESSAGE],
  ])('after cancelling: %s', async (_case, attempt, notice, error) => {
    const payer = payerTef(attempt);
    const { store, api, inputs } = setup({ hardware: { ...workspaceInputs().hardware, tef: payer.tef } });
    api.cancelSale.mockResolvedValue({ ...CURRENT, status: 'CANCELLED' });
    const done = cancelCurrentSale(store);
    await answer(store, CANCEL_PROMPT.title, 'cliente desistiu');
    await done;
    expect(payer.unsettled).toHaveBeenCalledTimes(1);
    expect(payer.complete).not.toHaveBeenCalled();
    expect(inputs.onNotice).toHaveBeenCalledWith(notice);
    expect(store.state.error).toBe(error);
  });
});

describe('continue and open', () => {
  const SUSPENDED = saleFixture({ id: 'susp-1', number: '2002', status: 'SUSPENDED', items: [line('x', '2')] });
  const DRAFT = saleFixture({ id: 'draft-1', number: '2003', status: 'DRAFT', items: [line('y', '1')] });
  const FINALIZED = saleFixture({
    id: 'fin-1', number: '2004', status: 'FINALIZED', items: [line('z', '1')],
    payments: [{ method: 'CARD_TEF', amount: '10', reference: 'PAYER-77' }],
  });

  it('a suspended sale is resumed online and becomes the current sale, the detail closed', async () => {
    const { store, api, panel } = setup({}, { view: 'HISTORY', historyDetailOpen: true, paymentRows: [{ id: 'old' }] });
    panel.set({ detail: SUSPENDED });
    api.recoverSale.mockResolvedValue({ ...SUSPENDED, status: 'DRAFT' });
    await continueSale(store, SUSPENDED);
    expect(api.recoverSale).toHaveBeenCalledWith('susp-1');
    expect(store.state).toMatchObject({ view: 'SALE', sale: { id: 'susp-1', status: 'DRAFT' }, historyDetailOpen: false, paymentRows: [] });
    expect(panel.getState().detail).toBeNull();
  });

  it.each<[string, Sale, Partial<WorkspaceInputs>, string]>([
    ['resuming offline', SUSPENDED, { online: false }, OFFLINE_RESUME_MESSAGE],
    ['continuing a draft offline', DRAFT, { online: false }, OFFLINE_DETAIL_MESSAGE],
  ])('%s is refused', async (_case, sale, change, message) => {
    const { store, api } = setup(change, { view: 'HISTORY' });
    await continueSale(store, sale);
    expect(store.state).toMatchObject({ error: message, sale: CURRENT, view: 'HISTORY' });
    expect(api.recoverSale).not.toHaveBeenCalled();
    expect(api.sale).not.toHaveBeenCalled();
  });

  it('a draft is read again and continued; a finalised one opens in the detail instead', async () => {
    const { store, api, panel } = setup({}, { view: 'HISTORY' });
    api.sale.mockImplementation(async (id: string) => (id === DRAFT.id ? { ...DRAFT, total: '12' } : FINALIZED));
    await continueSale(store, DRAFT);
    expect(store.state).toMatchObject({ view: 'SALE', sale: { id: 'draft-1', total: '12' } });

    await openSale(store, FINALIZED.id, true);
    expect(store.state).toMatchObject({ view: 'HISTORY', historyDetailOpen: true, sale: { id: 'draft-1' } });
    expect(panel.getState().detail).toEqual(FINALIZED);
  });

  it('a discard guard keeps the current sale: nothing is resumed', async () => {
    const { store, api } = setup({}, { view: 'HISTORY' }, GUARD_MESSAGE);
    await continueSale(store, SUSPENDED);
    api.sale.mockResolvedValue(DRAFT);
    await continueSale(store, DRAFT);
    expect(store.state).toMatchObject({ error: GUARD_MESSAGE, sale: CURRENT, view: 'HISTORY' });
    expect(api.recoverSale).not.toHaveBeenCalled();
  });

  it('continuing the sale already on screen passes the guard and keeps its payment rows', async () => {
    const rows = [{ id: 'pag-1', method: 'CARD_TEF' }];
    const { store, api } = setup({}, { paymentRows: rows }, GUARD_MESSAGE);
    api.sale.mockResolvedValue({ ...CURRENT, status: 'PRE_SALE' });
    await openSale(store, CURRENT.id, true);
    expect(store.state).toMatchObject({ error: '', sale: { status: 'PRE_SALE' }, paymentRows: rows });
  });

  it('"Resumo" online reads the sale; offline it shows the list entry; opening offline is refused', async () => {
    const online = setup();
    online.api.sale.mockResolvedValue({ ...DRAFT, total: '99' });
    await showSummary(online.store, DRAFT);
    expect(online.panel.getState().detail?.total).toBe('99');

    const offline = setup({ online: false });
    await showSummary(offline.store, DRAFT);
    expect(offline.store.state).toMatchObject({ historyDetailOpen: true, view: 'HISTORY' });
    expect(offline.panel.getState().detail).toBe(DRAFT);
    expect(offline.api.sale).not.toHaveBeenCalled();

    await openSale(offline.store, 'fin-1');
    expect(offline.store.state.error).toBe(OFFLINE_DETAIL_MESSAGE);
  });

  it.each<[string, PayerAttempt | null, boolean]>([
    ['the approved attempt of this sale with its transaction in the payments is completed', attemptOf('fin-1'), true],
    ['a pending attempt is left alone', attemptOf('fin-1', 'PENDING'), false],
    ['an approval whose transaction the sale does not hold is left alone', attemptOf('fin-1', 'APPROVED', 'PAYER-78'), false],
    ['an attempt of another sale is left alone', attemptOf('fin-2'), false],
    ['no attempt', null, false],
  ])('opening a finalised sale with the Payer client: %s', async (_case, attempt, completes) => {
    const payer = payerTef(attempt);
    const { store, api, inputs } = setup({ hardware: { ...workspaceInputs().hardware, tef: payer.tef } });
    api.sale.mockResolvedValue(FINALIZED);
    await openSale(store, 'fin-1');
    expect(payer.complete.mock.calls).toEqual(completes ? [['fin-1', 'c-1:bu-1:t-1']] : []);
    if (completes) expect(inputs.onNotice).toHaveBeenLastCalledWith(PAYER_RECONCILED_NOTICE);
    expect(store.state.historyDetailOpen).toBe(true);
  });
});

describe('copies', () => {
  const ENTRY = saleFixture({ id: 'fin-1', number: '3001', status: 'FINALIZED', items: [line('a', '2')], total: '20' });
  const OFFLINE_ENTRY = saleFixture({ id: 'off-1', number: 'OFF-LX2K', status: 'FINALIZED', items: [line('b', '1')], total: '10' });

  it('online prints the sale as the ERP holds it now, once, whatever the configured copies', async () => {
    const { store, api, print, inputs } = setup({ configuration: { ...workspaceInputs().configuration, printCopies: 3 } });
    api.sale.mockResolvedValue({ ...ENTRY, items: [line('a', '1')] });
    await printNonFiscal(store, ENTRY);
    expect(print).toHaveBeenCalledTimes(1);
    const [document] = print.mock.calls[0];
    expect(document.title).toBe('COMPROVANTE NÃO FISCAL');
    expect(document.lines.map((entry) => entry.text)).toContain(`1 x ${formatMoney(10)} = ${formatMoney(10)}`);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Comprovante não fiscal da venda 3001 enviado para impressão.');
  });

  it.each<[string, boolean, Error | undefined]>([
    ['offline, the list entry of a sale finalised offline', false, undefined],
    ['online, before the ERP received that sale', true, new CentralApiError('Venda não encontrada', 404, '/pos/sales/off-1')],
  ])('%s is printed', async (_case, online, readFailure) => {
    const { store, api, print, inputs } = setup({ online });
    if (readFailure) api.sale.mockRejectedValue(readFailure);
    await printNonFiscal(store, OFFLINE_ENTRY);
    // The terminal's header (company, unit, terminal, the session's operator), then the sale.
    expect(print.mock.calls[0][0].lines.slice(0, 4).map((line) => line.text)).toEqual(['Loja Centro', 'Terminal: Caixa 01', 'Operador: Ana Operadora', 'Venda OFF-LX2K']);
    expect(print.mock.calls[0][0].lines[3]).toEqual({ text: 'Venda OFF-LX2K', emphasized: true });
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Comprovante não fiscal da venda OFF-LX2K enviado para impressão.');
  });

  it.each<[string, Sale, (setup: ReturnType<typeof setupFor>) => void, string]>([
    ['a sale without items', saleFixture({ items: [] }), () => {}, EMPTY_SALE_MESSAGE],
    ['a printer failure', ENTRY, ({ print }) => print.mockRejectedValue(new Error('Impressora sem papel')), 'Impressora sem papel'],
    ['an ERP sale that is not found', ENTRY, ({ api }) => api.sale.mockRejectedValue(new CentralApiError('Venda não encontrada', 404, '/x')), 'Venda não encontrada'],
  ])('%s shows its message and prints nothing more', async (_case, entry, arrange, message) => {
    const context = setupFor(entry);
    arrange(context);
    await printNonFiscal(context.store, entry);
    expect(context.store.state.error).toBe(message);
    expect(context.inputs.onNotice).not.toHaveBeenCalled();
  });

  function setupFor(entry: Sale) {
    const context = setup();
    context.api.sale.mockResolvedValue(entry);
    return context;
  }

  it('the second copy prints the ERP receipt online and is refused offline', async () => {
    const receipt = { title: 'DANFC-e', fiscal: true, lines: [{ text: 'NFC-e 12' }] };
    const { store, api, print, inputs } = setup();
    api.saleReceipt.mockResolvedValue(receipt);
    await printSecondCopy(store, ENTRY);
    expect(api.saleReceipt).toHaveBeenCalledWith('fin-1');
    expect(print.mock.calls).toEqual([[receipt]]);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Segunda via da venda 3001 enviada para impressão.');

    const offline = setup({ online: false });
    await printSecondCopy(offline.store, ENTRY);
    expect(offline.store.state.error).toBe(OFFLINE_SECOND_COPY_MESSAGE);
    expect(offline.print).not.toHaveBeenCalled();
  });
});

describe('reprint of the last receipt', () => {
  const OLDER = saleFixture({ id: 'fin-old', number: '2999', status: 'FINALIZED', finalizedAt: '2026-12-15T09:00:00.000Z', items: [line('a', '1')] });
  const LAST = saleFixture({ id: 'fin-last', number: '3000', status: 'FINALIZED', finalizedAt: '2026-12-15T09:30:00.000Z', items: [line('a', '2')] });
  const ELSEWHERE = { ...saleFixture({ id: 'fin-t2', number: '3001', status: 'FINALIZED', finalizedAt: '2026-12-15T09:45:00.000Z' }), terminalId: 't-2' };
  const OPEN = saleFixture({ id: 'draft', number: '3002', status: 'DRAFT', createdAt: '2026-12-15T09:50:00.000Z' });
  const OFFLINE = saleFixture({ id: 'off-1', number: 'OFF-LX2K', status: 'FINALIZED', finalizedAt: '2026-12-15T09:40:00.000Z', items: [line('b', '1')] });

  it('online prints the ERP receipt (the DANFC-e when there is one) of the sale finalised last on this terminal', async () => {
    const receipt = { title: 'DANFC-e', fiscal: true, lines: [{ text: 'NFC-e 12' }] };
    const { store, api, print } = setup({}, { salesHistory: [OPEN, OLDER, ELSEWHERE, LAST] });
    api.saleReceipt.mockResolvedValue(receipt);
    await reprintLastReceipt(store);
    expect(api.saleReceipt).toHaveBeenCalledWith('fin-last');
    expect(print.mock.calls).toEqual([[receipt]]);
  });

  it.each<[string, boolean, Sale[]]>([
    ['offline, the last sale as held in the history', false, [LAST, OFFLINE]],
    ['online, a sale finalised offline that the ERP has no fiscal document for', true, [LAST, OFFLINE]],
  ])('%s prints its non-fiscal receipt', async (_case, online, history) => {
    const { store, api, print } = setup({ online }, { salesHistory: history });
    api.sale.mockRejectedValue(new CentralApiError('Venda não encontrada', 404, '/pos/sales/off-1'));
    await reprintLastReceipt(store);
    expect(api.saleReceipt).not.toHaveBeenCalled();
    const [document] = print.mock.calls[0];
    expect([document.title, document.lines.some((line) => line.text === 'Venda OFF-LX2K')]).toEqual(['COMPROVANTE NÃO FISCAL', true]);
  });

  it('after a restart, the sale this terminal kept as finalised last, whatever the clocks say', async () => {
    // Its own terminal id, so that what it keeps stays out of the other cases.
    const terminal = { terminalId: 't-restart' };
    const before = setup(terminal);
    await before.store.keepLastFinalized('fin-old');
    const { store, api } = setup(terminal, { salesHistory: [OPEN, OLDER, LAST] });
    api.saleReceipt.mockResolvedValue({ title: 'DANFC-e', fiscal: true, lines: [] });
    await reprintLastReceipt(store);
    expect(api.saleReceipt.mock.calls).toEqual([['fin-old']]);
  });

  it('without a finalised sale says so and prints nothing', async () => {
    const { store, print } = setup({}, { salesHistory: [OPEN, ELSEWHERE] });
    await reprintLastReceipt(store);
    expect(store.state.error).toBe('Nenhuma venda concluída para reimprimir.');
    expect(print).not.toHaveBeenCalled();
  });
});

describe('returns', () => {
  const SOLD = saleFixture({
    id: 'fin-1', number: '4001', status: 'FINALIZED', total: '30', customer: { id: 'cli-1', name: 'Ana' },
    items: [line('a', '3')],
    returns: [{ status: 'COMPLETED', items: [{ saleItemId: 'a', quantity: '1' }] }],
  });
  const FIELDS = { reason: 'defeito', replacementSaleId: '', quantities: { a: '2' } };

  it('starting is refused offline; online the sale is read again and the dialog opens on RETURN', async () => {
    const offline = setup({ online: false }, { historyDetailOpen: true });
    await startReturn(offline.store, SOLD);
    expect(offline.store.state).toMatchObject({ error: OFFLINE_RETURN_MESSAGE, historyDetailOpen: false });
    expect(offline.panel.getState().returning).toBeNull();

    const { store, api, panel } = setup();
    api.sale.mockResolvedValue(SOLD);
    await startReturn(store, saleFixture({ id: 'fin-1', status: 'FINALIZED' }));
    expect(panel.getState().returning).toEqual({ sale: SOLD, type: 'RETURN', dialogId: 'id-1' });
  });

  it('every quantity at 0 is refused before any call', async () => {
    const { store, api, panel } = setup();
    api.sale.mockResolvedValue(SOLD);
    await startReturn(store, SOLD);
    await submitReturn(store, { ...FIELDS, quantities: { a: '0' } });
    expect(store.state.error).toBe(NO_RETURN_ITEMS_MESSAGE);
    expect(api.createSaleReturn).not.toHaveBeenCalled();
    expect(panel.getState().returning).not.toBeNull();
  });

  const REQUEST = { type: 'RETURN', refundMethod: 'STORE_CREDIT', reason: 'defeito', items: [{ saleItemId: 'a', quantity: 2 }] };
  const LOST = new CentralApiError('Resposta perdida (simulada pelo ERP local)', 504, '/pos/sales/fin-1/returns');
  const replacement = saleFixture({ id: 'fin-2', number: '4002', status: 'FINALIZED', customer: { id: 'cli-1', name: 'Ana' } });

  it('after a lost answer only the same request goes again, with its key, even from a dialog opened again', async () => {
    const { store, api, panel, inputs } = setup({}, { salesHistory: [SOLD, replacement] });
    api.sale.mockResolvedValue(SOLD);
    api.createSaleReturn.mockRejectedValueOnce(LOST).mockRejectedValueOnce(new Error('Falha de rede')).mockResolvedValue(undefined);
    await startReturn(store, SOLD);
    await submitReturn(store, FIELDS);
    expect(store.state.error).toMatch(/^Resultado da devolução desconhecido \(Resposta perdida \(simulada pelo ERP local\)\)\. A operação ficou travada/);
    expect(panel.getState().returning).toMatchObject({ type: 'RETURN', sent: REQUEST });

    // The operator turns it into an exchange of one unit: the dialog keeps the request that was sent.
    chooseReturnType(store, 'EXCHANGE');
    expect(panel.getState().returning?.type).toBe('RETURN');
    await submitReturn(store, { reason: 'troca', replacementSaleId: 'fin-2', quantities: { a: '1' } });
    closeReturn(store);
    await startReturn(store, SOLD);
    expect(panel.getState().returning).toMatchObject({ type: 'RETURN', sent: REQUEST });
    await submitReturn(store, { reason: 'troca', replacementSaleId: 'fin-2', quantities: { a: '1' } });
    expect(panel.getState().returning).toBeNull();
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Devolução concluída e crédito disponibilizado ao cliente.');
    expect(api.createSaleReturn.mock.calls).toEqual([['fin-1', REQUEST, 'id-2'], ['fin-1', REQUEST, 'id-2'], ['fin-1', REQUEST, 'id-2']]);

    // Answered: the next return of that sale is a new operation.
    await startReturn(store, SOLD);
    expect(panel.getState().returning?.sent).toBeUndefined();
    await submitReturn(store, FIELDS);
    expect(api.createSaleReturn.mock.calls[3]).toEqual(['fin-1', REQUEST, 'id-5']);
  });

  it('a refusal frees the dialog: a changed request gets a new key, and so does the same one sent again', async () => {
    const { store, api, panel, inputs } = setup({}, { salesHistory: [SOLD, replacement] });
    api.sale.mockResolvedValue(SOLD);
    const refusal = new CentralApiError('Selecione uma nova venda finalizada do mesmo cliente', 422, '/pos/sales/fin-1/returns');
    api.createSaleReturn.mockRejectedValueOnce(refusal).mockRejectedValueOnce(refusal).mockResolvedValue(undefined);
    await startReturn(store, SOLD);
    await submitReturn(store, FIELDS);
    expect(store.state.error).toBe('Selecione uma nova venda finalizada do mesmo cliente');
    expect(panel.getState().returning?.sent).toBeUndefined();
    await submitReturn(store, FIELDS);
    chooseReturnType(store, 'EXCHANGE');
    await submitReturn(store, { ...FIELDS, replacementSaleId: 'fin-2', quantities: { a: '1' } });
    const exchange = { type: 'EXCHANGE', refundMethod: 'NONE', replacementSaleId: 'fin-2', reason: 'defeito', items: [{ saleItemId: 'a', quantity: 1 }] };
    expect(api.createSaleReturn.mock.calls).toEqual([['fin-1', REQUEST, 'id-2'], ['fin-1', REQUEST, 'id-3'], ['fin-1', exchange, 'id-4']]);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Troca concluída e vinculada à nova venda.');
    expect(api.sales).toHaveBeenCalled();
  });

  it('when the shop requires the manager, a cancelled PIN sends nothing and keeps the dialog', async () => {
    const { store, api, panel } = setup(requiringManager(['RETURN']));
    api.sale.mockResolvedValue(SOLD);
    await startReturn(store, SOLD);
    const done = submitReturn(store, FIELDS);
    await answer(store, 'Autorização do gestor · Troca ou devolução', undefined);
    await done;
    expect(api.createSaleReturn).not.toHaveBeenCalled();
    expect(panel.getState().returning).not.toBeNull();
    expect(store.state.error).toBe('');
  });
});
