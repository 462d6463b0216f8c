import { describe, expect, it } from 'vitest';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Customer } from '../frame/types';
import { saleFixture, workspaceInputs, type FakeApi } from '../testing/fixtures';
import {
  defaultCustomerName,
  identifyByDocument,
  NO_SALE_FOR_DOCUMENT_MESSAGE,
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
    ['no sale yet', true, { sale: null }, '123.456.789-09', NO_SALE_FOR_DOCUMENT_MESSAGE],
    ['offline, nobody with the document', false, {}, '111.444.777-35', NOT_FOUND_OFFLINE_MESSAGE],
  ])('refuses %s, with no call', async (_case, online, state, typed, message) => {
    const store = storeWith(online, state);
    expect(await identifyByDocument(store, typed)).toEqual({ kind: 'refused', message });
    expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
    expect(store.state.documentDialogOpen).toBe(true);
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
});
