import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runCommand } from '../../core/commands/command';
import type { OfflinePolicy } from '../frame/types';
import { snapshotFixture } from '../testing/fixtures';
import { CATALOG_EXPIRED_MESSAGE, OFFLINE_DISABLED_MESSAGE } from './offlineFinalization';
import { PaymentDialog } from './PaymentDialog';
import { openPaymentCommand } from './paymentCommands';
import { UNKNOWN_CHARGE_GUARD_MESSAGE, guardNewSale } from './paymentFlow';
import { PAYER_OTHER_SALE_NOTE, PAYER_PROTECTED_NOTE } from './payerSteps';
import { erpFinalizes, paymentSetup, payerSetup, rowsIn, saleOf100, type PaymentSetup } from './paymentTestKit';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function openDialog(setup: PaymentSetup) {
  const view = render(<PaymentDialog store={setup.store} />);
  act(() => {
    runCommand(openPaymentCommand, setup.store);
  });
  return view;
}

const field = (label: string, index = 0) => screen.getAllByLabelText(label)[index] as HTMLInputElement;
const list = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const type = (label: string, value: string, index = 0) => fireEvent.change(field(label, index), { target: { value } });
const balanceText = (container: HTMLElement) => container.querySelector('.payment-balance')!.textContent;
const confirmButton = () => screen.getByRole('button', { name: /Confirmar pagamento e imprimir|Processando…/ });

async function confirm(setup: PaymentSetup) {
  fireEvent.click(confirmButton());
  await waitFor(() => expect(setup.store.state.finalizing).toBe(false));
}

describe('payment dialog', () => {
  it('cash with change: shows the change, sends what was handed over, opens the drawer and starts a new sale', async () => {
    const setup = paymentSetup({ online: true });
    erpFinalizes(setup.inputs, { changeAmount: '50' });
    const drawer = vi.spyOn(setup.hardware.cashDrawer, 'open');
    const { container } = openDialog(setup);
    expect(screen.getByRole('dialog').className).toBe('payment-dialog');
    expect(container.querySelector('.payment-overlay')).toBeTruthy();
    expect(field('Valor recebido em dinheiro').getAttribute('placeholder')).toBe('Recebido');

    type('Valor recebido em dinheiro', '150');
    expect(balanceText(container)).toBe('InformadoR$\u00a0100,00Troco em dinheiroR$\u00a050,00');

    await confirm(setup);
    expect(setup.inputs.api.finalizeSale).toHaveBeenCalledWith('venda-1', [
      { method: 'CASH', amount: 100, tenderedAmount: 150, metadata: {}, idempotencyKey: 'id-1' },
    ], false, expect.any(String));
    expect(setup.inputs.onNotice).toHaveBeenCalledWith('Venda 1001 finalizada. Troco R$\u00a050,00.');
    expect(drawer).toHaveBeenCalledTimes(1);
    expect(setup.store.state).toMatchObject({ sale: null, paymentOpen: false, paymentRows: [] });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('mixed Pix and cash: the balance follows the rows and the payments go in row order', async () => {
    const setup = paymentSetup({ online: true });
    erpFinalizes(setup.inputs);
    const { container } = openDialog(setup);
    type('Valor do pagamento', '40');
    type('Valor recebido em dinheiro', '50');
    expect(balanceText(container)).toContain('Falta receberR$\u00a060,00');

    fireEvent.click(screen.getByRole('button', { name: 'Adicionar pagamento' }));
    expect(screen.getAllByRole('button', { name: 'Adicionar pagamento' })).toHaveLength(1);
    expect(field('Forma de pagamento', 1).value).toBe('PIX_MANUAL');
    type('Valor do pagamento', '70', 1);
    expect(balanceText(container)).toBe('InformadoR$\u00a0110,00Troco em dinheiroR$\u00a010,00'
      + 'Distribuição acima do total: R$\u00a010,00. Ajuste os valores dos pagamentos.');
    type('Valor do pagamento', '60', 1);
    expect(balanceText(container)).toBe('InformadoR$\u00a0100,00Troco em dinheiroR$\u00a010,00');

    await confirm(setup);
    expect(setup.inputs.api.finalizeSale.mock.calls[0][1]).toEqual([
      { method: 'CASH', amount: 40, tenderedAmount: 50, metadata: {}, idempotencyKey: 'id-1' },
      { method: 'PIX_MANUAL', amount: 60, metadata: {}, idempotencyKey: 'id-2' },
    ]);
  });

  it('two TEF rows, the second refused: the first stays approved and locked, confirming again charges only the second', async () => {
    const setup = paymentSetup({ online: true });
    erpFinalizes(setup.inputs);
    setup.tef.authorize
      .mockResolvedValueOnce({ transactionId: 'T-1', authorizationCode: 'A1', acquirerDocument: '11.222.333/0001-81', cardBrand: 'MASTERCARD' })
      .mockRejectedValueOnce(new Error('Transação negada pelo emissor'))
      .mockResolvedValueOnce({ transactionId: 'T-2', authorizationCode: 'A2' });
    openDialog(setup);
    type('Forma de pagamento', 'CARD_TEF');
    type('Valor do pagamento', '70');
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar pagamento' }));
    type('Forma de pagamento', 'CARD_TEF', 1);
    type('Valor do pagamento', '30', 1);

    await confirm(setup);
    expect(screen.getByText('Transação negada pelo emissor')).toBeTruthy();
    expect(screen.getByText('Aprovado no TEF · T-1')).toBeTruthy();
    expect(field('Forma de pagamento', 0).disabled).toBe(true);
    expect(field('Valor do pagamento', 0).disabled).toBe(true);
    expect((screen.getAllByRole('button', { name: 'Remover pagamento' })[0] as HTMLButtonElement).disabled).toBe(true);
    expect(field('Valor do pagamento', 1).disabled).toBe(false);
    expect(setup.inputs.api.finalizeSale).not.toHaveBeenCalled();

    // The finalisation's own new sale passes the discard guard: the charges are recorded by then.
    const newSale = setup.store.newSale.bind(setup.store);
    const guardAtNewSale: (string | null)[] = [];
    vi.spyOn(setup.store, 'newSale').mockImplementation(() => {
      guardAtNewSale.push(guardNewSale(setup.store));
      newSale();
    });
    await confirm(setup);
    expect(guardAtNewSale).toEqual([null]);
    expect(setup.tef.authorize.mock.calls.map(([request]) => [request.idempotencyKey, request.amount, request.cardType])).toEqual([
      ['id-1', 70, 'DEBIT'], ['id-2', 30, 'DEBIT'], ['id-2', 30, 'DEBIT'],
    ]);
    // Rows without a card type are charged as debit, and recorded as the debit they were.
    expect(setup.inputs.api.finalizeSale.mock.calls[0][1]).toEqual([
      { method: 'CARD_TEF', amount: 70, reference: 'T-1', idempotencyKey: 'id-1', metadata: {
        numero_autorizacao: 'A1', cnpj_credenciadora: '11.222.333/0001-81', bandeira_operadora: 'MASTERCARD', modalidade: 'DEBIT', source: 'TEF',
      } },
      { method: 'CARD_TEF', amount: 30, reference: 'T-2', idempotencyKey: 'id-2', metadata: {
        numero_autorizacao: 'A2', modalidade: 'DEBIT', source: 'TEF',
      } },
    ]);
  });

  it('the TEF row offers débito or crédito; the type chosen is the one charged and the one recorded', async () => {
    const setup = paymentSetup({ online: true });
    erpFinalizes(setup.inputs);
    openDialog(setup);
    type('Forma de pagamento', 'CARD_TEF');
    const cardType = list('Tipo de cartão TEF');
    expect([...cardType.options].map((option) => [option.value, option.text])).toEqual([['DEBIT', 'Débito'], ['CREDIT', 'Crédito']]);
    fireEvent.change(cardType, { target: { value: 'CREDIT' } });
    await confirm(setup);
    expect(setup.tef.authorize.mock.calls.map(([request]) => request.cardType)).toEqual(['CREDIT']);
    expect(setup.inputs.api.finalizeSale.mock.calls[0][1][0].metadata).toMatchObject({ modalidade: 'CREDIT' });
  });

  it('a TEF time-out leaves the outcome unknown: the row stays locked, the sale cannot be discarded, and the retry sends the same key', async () => {
    const setup = paymentSetup({ online: true });
    erpFinalizes(setup.inputs);
    setup.tef.authorize.mockRejectedValueOnce(new Error('O integrador TEF demorou demais para responder.'));
    openDialog(setup);
    type('Forma de pagamento', 'CARD_TEF');

    await confirm(setup);
    expect(setup.store.state.error).toBe('Resultado da cobrança de R$\u00a0100,00 no cartão desconhecido (O integrador TEF demorou demais para responder). '
      + 'O pagamento ficou travado; confirme novamente para consultar a mesma transação e não cobre o cliente de outra forma.');
    expect(screen.getByText('Resultado desconhecido · confirme novamente para consultar')).toBeTruthy();
    expect(field('Forma de pagamento').disabled).toBe(true);
    expect(field('Valor do pagamento').disabled).toBe(true);
    expect(guardNewSale(setup.store)).toBe(UNKNOWN_CHARGE_GUARD_MESSAGE);

    // Closing and reopening keeps the row and its id.
    fireEvent.click(screen.getByRole('button', { name: 'Fechar pagamento' }));
    act(() => {
      runCommand(openPaymentCommand, setup.store);
    });
    expect(rowsIn(setup.store).map((row) => [row.id, row.method, row.amount])).toEqual([['id-1', 'CARD_TEF', '100.00']]);

    await confirm(setup);
    expect(setup.tef.authorize.mock.calls.map(([request]) => request.idempotencyKey)).toEqual(['id-1', 'id-1']);
    expect(setup.inputs.api.finalizeSale.mock.calls[0][1]).toEqual([expect.objectContaining({ reference: 'T-id-1', idempotencyKey: 'id-1' })]);
    expect(setup.store.state.sale).toBeNull();
  });

  it('amounts typed with three decimals become cents when the field is left: what is checked is what is sent', async () => {
    const setup = paymentSetup({ online: true }, { sale: saleOf100({ total: '26.82', originalSubtotal: '26.82' }) });
    erpFinalizes(setup.inputs);
    openDialog(setup);
    fireEvent.click(screen.getByLabelText('Adicionar pagamento'));
    type('Valor do pagamento', '13.415', 0);
    fireEvent.blur(field('Valor do pagamento', 0));
    type('Valor do pagamento', '13.405', 1);
    fireEvent.blur(field('Valor do pagamento', 1));
    expect([field('Valor do pagamento', 0).value, field('Valor do pagamento', 1).value]).toEqual(['13.42', '13.41']);

    await confirm(setup);
    expect(setup.store.state.error).toBe('Confira os valores: os pagamentos devem corresponder ao total da venda.');
    expect(setup.inputs.api.finalizeSale).not.toHaveBeenCalled();

    type('Valor do pagamento', '13.41', 0);
    await confirm(setup);
    expect(setup.inputs.api.finalizeSale.mock.calls[0][1].map((entry: { amount: number }) => entry.amount)).toEqual([13.41, 13.41]);
  });

  it('offline: records SALE_COMPLETED with its keys in order, prints the ticket and closes', async () => {
    const setup = paymentSetup({ offlineSnapshot: snapshotFixture({ policy: { enabled: true, allowedPaymentMethods: ['CASH', 'CARD_TEF'], maxOfflineHours: 72 } }) });
    const record = vi.spyOn(setup.store, 'recordOfflineEvent');
    const print = vi.spyOn(setup.hardware.thermalPrinter, 'print');
    openDialog(setup);
    expect(screen.getByText('Será enviada automaticamente quando a conexão retornar.')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Emitir NFC-e'));

    await confirm(setup);
    expect(record).toHaveBeenCalledTimes(1);
    const [aggregateType, aggregateId, eventType, payload, state] = record.mock.calls[0] as [string, string, string, Record<string, unknown>, Record<string, unknown>];
    expect([aggregateType, aggregateId, eventType]).toEqual(['Sale', 'venda-1', 'SALE_COMPLETED']);
    expect(Object.keys(payload)).toEqual([
      'saleId', 'cashSessionId', 'salesChannelId', 'sellerIds', 'number', 'currency', 'originalSubtotal', 'promotionDiscount',
      'manualDiscount', 'total', 'priceCapturedAt', 'items', 'payments', 'issueFiscal',
    ]);
    expect(payload).toMatchObject({ issueFiscal: true, priceCapturedAt: '2026-12-15T07:00:00.000Z', payments: [
      { method: 'CASH', amount: 100, tenderedAmount: 100, metadata: {}, idempotencyKey: 'id-1' },
    ] });
    expect(state).toMatchObject({ status: 'FINALIZED', finalizedAt: '2026-12-15T10:00:00.000Z', changeAmount: '0' });
    expect(setup.inputs.onNotice).toHaveBeenCalledWith('Venda 1001 concluída offline. A NFC-e será solicitada após a sincronização.');
    expect(print.mock.calls[0][0].lines.at(-1)).toEqual({ text: 'NFC-e PENDENTE DE SINCRONIZAÇÃO', align: 'CENTER' });
    expect(setup.store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    expect(setup.store.state.sale).toBeNull();
  });

  it.each<[string, Partial<OfflinePolicy>, string | null, string]>([
    ['offline sales disabled', { enabled: false }, undefined as never, OFFLINE_DISABLED_MESSAGE],
    ['an expired catalogue', { maxOfflineHours: 1 }, undefined as never, CATALOG_EXPIRED_MESSAGE],
    ['no maxOfflineHours', { maxOfflineHours: undefined }, undefined as never, CATALOG_EXPIRED_MESSAGE],
    ['no generatedAt', {}, null, CATALOG_EXPIRED_MESSAGE],
    ['a method not allowed offline', { allowedPaymentMethods: ['CARD_TEF'] }, undefined as never, 'Forma de pagamento Pix manual não autorizada offline.'],
  ])('offline with %s: refused before any card is charged', async (_case, policy, generatedAt, message) => {
    const snapshot = snapshotFixture({
      policy: { enabled: true, allowedPaymentMethods: ['CARD_TEF', 'PIX_MANUAL'], maxOfflineHours: 72, ...policy },
      ...(generatedAt === null ? { generatedAt: null } : {}),
    });
    const setup = paymentSetup({ offlineSnapshot: snapshot });
    const record = vi.spyOn(setup.store, 'recordOfflineEvent');
    openDialog(setup);
    type('Forma de pagamento', 'CARD_TEF');
    type('Valor do pagamento', '60');
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar pagamento' }));
    type('Valor do pagamento', '40', 1);

    await confirm(setup);
    expect(setup.store.state.error).toBe(message);
    expect(setup.tef.authorize).not.toHaveBeenCalled();
    expect(record).not.toHaveBeenCalled();
    expect(rowsIn(setup.store).map((row) => row.reference)).toEqual(['', '']);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('offline: the checks other parts add run before any card is charged, and only offline', async () => {
    const check = vi.fn(() => {
      throw new Error('Desconto offline limitado a 10%.');
    });
    const policy = { enabled: true, allowedPaymentMethods: ['CARD_TEF'], maxOfflineHours: 72 };
    const setup = paymentSetup({ offlineSnapshot: snapshotFixture({ policy }) });
    render(<PaymentDialog store={setup.store} offlineChecks={[check]} />);
    act(() => {
      runCommand(openPaymentCommand, setup.store);
    });
    type('Forma de pagamento', 'CARD_TEF');
    await confirm(setup);
    expect(check).toHaveBeenCalledWith(setup.store, setup.store.state.sale);
    expect(setup.store.state.error).toBe('Desconto offline limitado a 10%.');
    expect(setup.tef.authorize).not.toHaveBeenCalled();

    setup.store.inputs = { ...setup.inputs, online: true };
    erpFinalizes(setup.inputs);
    check.mockClear();
    await confirm(setup);
    expect(check).not.toHaveBeenCalled();
    expect(setup.tef.authorize).toHaveBeenCalledTimes(1);
  });

  it('prints the copies one after the other; the second failing stops the rest and the sale stays finalised', async () => {
    const setup = paymentSetup({ online: true, configuration: { printCopies: 3, openDrawerOnCash: false } });
    erpFinalizes(setup.inputs);
    const print = vi.spyOn(setup.hardware.thermalPrinter, 'print')
      .mockResolvedValueOnce(undefined)
      .mockRejectedValueOnce(new Error('Impressora sem papel'));
    openDialog(setup);

    await confirm(setup);
    expect(setup.inputs.api.saleReceipt).toHaveBeenCalledWith('venda-1');
    expect(print).toHaveBeenCalledTimes(2);
    expect(print.mock.calls[0][0]).toEqual({ title: 'CUPOM', lines: [{ text: 'Venda 1001' }] });
    expect(setup.store.state.error).toBe('A venda foi concluída, mas a impressão falhou: Impressora sem papel');
    expect(setup.store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    expect(setup.store.state).toMatchObject({ sale: null, paymentOpen: false });
  });

  it('manual card: type and brand lists with the note; the legal note while an NFC-e is asked for', () => {
    const setup = paymentSetup({ online: true });
    const { container } = openDialog(setup);
    type('Forma de pagamento', 'CARD_MANUAL');
    const options = container.querySelector('.manual-card-options')!;
    expect([...list('Tipo de cartão manual').options].map((option) => option.text)).toEqual(['Selecione crédito ou débito', 'Crédito', 'Débito']);
    expect([...list('Bandeira do cartão manual').options].map((option) => option.value)).toEqual([
      '', 'VISA', 'MASTERCARD', 'ELO', 'AMERICAN EXPRESS', 'HIPERCARD', 'DINERS CLUB', 'SOROCRED', 'AURA', 'CABAL', 'OUTROS',
    ]);
    expect(options.textContent).toContain('Registro de pagamento já aprovado na máquina externa. Não aciona o TEF.');
    expect(options.textContent).not.toContain('Na NFC-e será informado como não integrado.');
    fireEvent.click(screen.getByLabelText('Emitir NFC-e'));
    expect(options.textContent).toContain('Na NFC-e será informado como não integrado.');
    expect(screen.getByText('A nota será enviada ao emissor fiscal configurado para a empresa após a venda ser gravada.')).toBeTruthy();
  });
});

describe('payment dialog with the Payer checkout', () => {
  const attempt = (saleId: string, amount = 60) => ({
    id: 'pag-a', saleId, scope: 'c-1:bu-1:t-1', endpoint: 'http://127.0.0.1:6060', amount, paymentType: 'CREDIT', status: 'PENDING',
  });

  async function openPayerDialog(setup: ReturnType<typeof payerSetup>) {
    render(<PaymentDialog store={setup.store} />);
    await act(async () => {
      runCommand(openPaymentCommand, setup.store);
    });
    await waitFor(() => expect(setup.store.state.paymentOpen).toBe(true));
  }

  it('the sale holding the attempt: its card row is locked, the cash row is free, the confirmation says it queries', async () => {
    const setup = payerSetup();
    setup.ledger.claim(attempt('venda-1'));
    await openPayerDialog(setup);
    expect(screen.getByText(PAYER_PROTECTED_NOTE)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Consultar pagamento Payer e concluir' })).toBeTruthy();
    expect([field('Forma de pagamento', 0).disabled, field('Valor do pagamento', 0).disabled, list('Tipo de cartão Payer').value])
      .toEqual([true, true, 'CREDIT']);
    expect((screen.getAllByRole('button', { name: 'Remover pagamento' })[0] as HTMLButtonElement).disabled).toBe(true);
    expect(field('Valor do pagamento', 1).disabled).toBe(false);
  });

  it('another sale holding an attempt: the note, and the Payer card method disabled', async () => {
    const setup = payerSetup();
    setup.ledger.claim(attempt('venda-0'));
    await openPayerDialog(setup);
    expect(screen.getByText(PAYER_OTHER_SALE_NOTE)).toBeTruthy();
    const tef = [...list('Forma de pagamento').options].find((option) => option.value === 'CARD_TEF')!;
    expect([tef.disabled, tef.text]).toEqual([true, 'Cartão via TEF — pendência Payer']);
    expect(screen.getByRole('button', { name: 'Confirmar pagamento e imprimir' })).toBeTruthy();
  });
});
