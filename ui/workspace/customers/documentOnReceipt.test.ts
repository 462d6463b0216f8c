import { describe, expect, it, vi } from 'vitest';
import { runCommand } from '../../core/commands/command';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Customer } from '../frame/types';
import { saleFixture, workspaceInputs, type FakeApi } from '../testing/fixtures';
import {
  defaultCustomerName,
  documentPendingNotice,
  dropPendingDocumentCommand,
  identifyByDocument,
  NOT_FOUND_OFFLINE_MESSAGE,
  registerByDocument,
} from './documentOnReceipt';

const apiOf = (store: WorkspaceStore) => store.inputs.api as unknown as FakeApi;

const MARIA: Customer = { id: 'cli-maria', name: 'Maria Souza', document: '123.456.789-09' };
const SOL: Customer = { id: 'cli-sol', name: 'Mercadinho Sol', document: '11222333000181' };

function storeWith(online: boolean, state: Partial<WorkspaceStore['state']> = {}) {
  const store = new WorkspaceStore(workspaceInputs({ online }), { nextFrame: (work) => work() });
  store.set({ customers: [MARIA], sale: saleFixture(), saleIsLocal: !online, documentDialogOpen: true, ...state });
  return store;
}

describe('CPF na nota', () => {
  it.each([
    ['a CPF typed without punctuation, offline', false, '12345678909'],
    ['the same CPF as punctuated, online', true, '123.456.789-09'],
  ])('%s: finds the customer in the list and sets it on the sale', async (_case, online, typed) => {
    const store = storeWith(online);
    if (online) apiOf(store).identifySaleCustomer.mockResolvedValue(saleFixture({ customer: MARIA }) as never);
    expect(await identifyByDocument(store, typed)).toEqual({ kind: 'set', customer: MARIA });
    expect(store.state.sale?.customer).toEqual(MARIA);
    expect(store.state.documentDialogOpen).toBe(false);
    expect(apiOf(store).posCustomers).not.toHaveBeenCalled();
  });

  it.each([
    ['check digits that fail', true, {}, '123.456.789-00', 'CPF inválido: confira os dígitos.'],
    ['repeated digits', true, {}, '111.111.111-11', 'CPF inválido: confira os dígitos.'],
    ['a length that is neither', true, {}, '1234', 'Informe um CPF (11 dígitos) ou um CNPJ (14 dígitos).'],
    ['offline, nobody with the document', false, {}, '111.444.777-35', NOT_FOUND_OFFLINE_MESSAGE],
    ['offline before the first item, nobody with the document', false, { sale: null }, '111.444.777-35', NOT_FOUND_OFFLINE_MESSAGE],
    ['an invalid document before the first item', true, { sale: null }, '111.111.111-11', 'CPF inválido: confira os dígitos.'],
  ])('refuses %s, with no call', async (_case, online, state, typed, message) => {
    const store = storeWith(online, state);
    expect(await identifyByDocument(store, typed)).toEqual({ kind: 'refused', message });
    expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
    expect(store.state.documentDialogOpen).toBe(true);
    expect(store.state.pendingDocument).toBeNull();
  });

  it('online, a customer missing from the list is asked of the ERP by its digits', async () => {
    const store = storeWith(true);
    apiOf(store).posCustomers.mockResolvedValue([SOL] as never);
    apiOf(store).identifySaleCustomer.mockResolvedValue(saleFixture({ customer: SOL }) as never);
    expect(await identifyByDocument(store, '11.222.333/0001-81')).toEqual({ kind: 'set', customer: SOL });
    expect(apiOf(store).posCustomers).toHaveBeenCalledWith('11222333000181');
    expect(apiOf(store).identifySaleCustomer).toHaveBeenCalledWith('venda-1', 'cli-sol');
    expect(store.state.customers.map((c) => c.id)).toEqual(['cli-maria', 'cli-sol']);
  });

  it.each([
    ['a CPF registers an individual', '111.444.777-35', 'CPF', { personType: 'INDIVIDUAL', name: 'Bruno Alves', document: '111.444.777-35' }],
    ['a CNPJ registers a business under the same name', '11.444.777/0001-61', 'CNPJ',
      { personType: 'BUSINESS', name: 'Bruno Alves', document: '11.444.777/0001-61', legalName: 'Bruno Alves', tradeName: 'Bruno Alves' }],
  ])('online, nobody with the document: %s with the name the operator typed, set on the sale', async (_case, typed, kind, body) => {
    const store = storeWith(true);
    const lookup = await identifyByDocument(store, typed);
    expect(lookup).toEqual({ kind: 'register', documentKind: kind, formatted: typed, defaultName: defaultCustomerName(kind as 'CPF', typed) });
    const created = { id: 'cli-novo', name: 'Bruno Alves', document: typed };
    apiOf(store).createPosCustomer.mockResolvedValue(created as never);
    apiOf(store).identifySaleCustomer.mockResolvedValue(saleFixture({ customer: created }) as never);
    expect(await registerByDocument(store, lookup as Extract<typeof lookup, { kind: 'register' }>, 'Bruno Alves')).toEqual({ ok: true });
    expect(apiOf(store).createPosCustomer).toHaveBeenCalledWith({ companyId: 'c-1', ...body });
    expect(apiOf(store).identifySaleCustomer).toHaveBeenCalledWith('venda-1', 'cli-novo');
    expect(store.state.sale?.customer).toEqual(created);
    expect(store.state.documentDialogOpen).toBe(false);
  });

  it('a registration the ERP refuses keeps the dialog open with its message', async () => {
    const store = storeWith(true);
    const lookup = await identifyByDocument(store, '111.444.777-35');
    apiOf(store).createPosCustomer.mockRejectedValue(new Error('Já existe um cliente com este documento'));
    expect(await registerByDocument(store, lookup as Extract<typeof lookup, { kind: 'register' }>, 'Bruno'))
      .toEqual({ ok: false, message: 'Já existe um cliente com este documento' });
    expect(store.state.documentDialogOpen).toBe(true);
  });

  describe('before the first item', () => {
    const finalised = saleFixture({ status: 'FINALIZED' });
    it.each([
      ['offline, from the local list', false, null, [] as Customer[], '12345678909', MARIA, '123.456.789-09'],
      ['online, from the list, with the finalised sale still on screen', true, finalised, [] as Customer[], '123.456.789-09', MARIA, '123.456.789-09'],
      ['online, found by the ERP', true, null, [SOL], '11222333000181', SOL, '11.222.333/0001-81'],
    ])('%s: the customer waits for the sale about to start, with no sale call', async (_case, online, sale, erpAnswer, typed, customer, shown) => {
      const store = storeWith(online, { sale, saleIsLocal: false });
      apiOf(store).posCustomers.mockResolvedValue(erpAnswer as never);
      expect(await identifyByDocument(store, typed)).toEqual({ kind: 'set', customer });
      expect(store.state.pendingDocument).toEqual({ customer, document: shown });
      expect(store.state.sale).toBe(sale);
      expect(store.state.documentDialogOpen).toBe(false);
      expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
      expect(vi.mocked(store.inputs.onNotice)).toHaveBeenLastCalledWith(documentPendingNotice(customer.name, shown));

      store.set({ documentDialogOpen: false });
      runCommand(dropPendingDocumentCommand, store);
      expect(store.state.pendingDocument).toBeNull();
    });

    it('online, a customer registered on the spot waits for the sale too', async () => {
      const store = storeWith(true, { sale: null });
      const lookup = await identifyByDocument(store, '111.444.777-35');
      expect(lookup.kind).toBe('register');
      const created = { id: 'cli-novo', name: 'Bruno Alves', document: '111.444.777-35' };
      apiOf(store).createPosCustomer.mockResolvedValue(created as never);
      expect(await registerByDocument(store, lookup as Extract<typeof lookup, { kind: 'register' }>, 'Bruno Alves')).toEqual({ ok: true });
      expect(store.state.pendingDocument).toEqual({ customer: created, document: '111.444.777-35' });
      expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
      expect(store.state.documentDialogOpen).toBe(false);
    });

    it('"Nova venda" drops the document waiting', async () => {
      const store = storeWith(false, { sale: null });
      await identifyByDocument(store, '123.456.789-09');
      expect(store.state.pendingDocument?.customer).toEqual(MARIA);
      store.newSale();
      expect(store.state.pendingDocument).toBeNull();
    });
  });
});
