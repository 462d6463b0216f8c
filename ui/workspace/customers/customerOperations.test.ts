import { describe, expect, it } from 'vitest';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Customer, Sale } from '../frame/types';
import { saleFixture, workspaceInputs, type FakeApi } from '../testing/fixtures';
import {
  chooseCustomer,
  chooseSeller,
  openCustomerDialogCommand,
  registerCustomer,
} from './customerOperations';
import { emptyCustomerForm, NO_COMPANY_MESSAGE, REGISTRATION_OFFLINE_MESSAGE } from './customerRules';

const apiOf = (store: WorkspaceStore) => store.inputs.api as unknown as FakeApi;

const MARIA: Customer = { id: 'cli-maria', name: 'Maria Souza', document: '123.456.789-09' };
const PAULO = { id: 'ven-paulo', name: 'Paulo Vendedor' };

function storeWith(change: Parameters<typeof workspaceInputs>[0] = {}, state: Partial<WorkspaceStore['state']> = {}) {
  const store = new WorkspaceStore(workspaceInputs(change), { nextFrame: (work) => work() });
  store.set({ customers: [MARIA], sellers: [PAULO], ...state });
  return store;
}

describe('choosing the customer and the seller', () => {
  it('offline: changes the sale in memory from the lists, no call', async () => {
    const store = storeWith({}, { sale: saleFixture(), saleIsLocal: true });
    await chooseCustomer(store, MARIA.id);
    await chooseSeller(store, PAULO.id);
    expect(store.state.sale).toMatchObject({ customer: MARIA, sellers: [{ seller: PAULO }] });
    await chooseCustomer(store, '');
    await chooseSeller(store, '');
    expect(store.state.sale?.customer).toBeUndefined();
    expect(store.state.sale?.sellers).toEqual([]);
    expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
    expect(apiOf(store).identifySaleSellers).not.toHaveBeenCalled();
  });

  it('online with a sale made offline: the sale stays in memory', async () => {
    const store = storeWith({ online: true }, { sale: saleFixture({ id: 'local-1' }), saleIsLocal: true });
    await chooseCustomer(store, MARIA.id);
    expect(store.state.sale?.customer).toEqual(MARIA);
    expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
  });

  it.each<[string, (store: WorkspaceStore) => Promise<void>, string, unknown[]]>([
    ['a customer', (store) => chooseCustomer(store, MARIA.id), 'identifySaleCustomer', ['venda-1', MARIA.id]],
    ['"Consumidor não identificado" (customer id absent)', (store) => chooseCustomer(store, ''), 'identifySaleCustomer', ['venda-1', undefined]],
    ['a seller', (store) => chooseSeller(store, PAULO.id), 'identifySaleSellers', ['venda-1', [PAULO.id]]],
    ['"Sem vendedor" (empty list)', (store) => chooseSeller(store, ''), 'identifySaleSellers', ['venda-1', []]],
  ])('online: %s is one ERP call whose answer replaces the sale', async (_case, choose, call, args) => {
    const store = storeWith({ online: true }, { sale: saleFixture() });
    const answer = saleFixture({ total: '42', customer: MARIA });
    const mock = apiOf(store)[call as 'identifySaleCustomer'];
    mock.mockResolvedValue(answer);
    await choose(store);
    expect(mock).toHaveBeenCalledWith(...args);
    expect(store.state.sale).toBe(answer);
    expect(store.state.busy).toBe(false);
  });

  it('online: a refused choice shows the ERP message and leaves the sale as it was', async () => {
    const sale = saleFixture();
    const store = storeWith({ online: true }, { sale });
    apiOf(store).identifySaleSellers.mockRejectedValue(new Error('Vendedor não pertence a esta unidade'));
    await chooseSeller(store, PAULO.id);
    expect(store.state.sale).toBe(sale);
    expect(store.state.error).toBe('Vendedor não pertence a esta unidade');
  });

  it('online: an answer that arrives after the operator started a new sale is dropped', async () => {
    const store = storeWith({ online: true }, { sale: saleFixture() });
    let answer: (sale: Sale) => void = () => {};
    apiOf(store).identifySaleCustomer.mockReturnValue(new Promise((resolve) => { answer = resolve; }));
    const choosing = chooseCustomer(store, MARIA.id);
    store.newSale();
    answer(saleFixture({ customer: MARIA }));
    await choosing;
    expect(store.state.sale).toBeNull();
  });

  it.each([[false], [true]])('without a current sale nothing happens (online %s)', async (online) => {
    const store = storeWith({ online });
    await chooseCustomer(store, MARIA.id);
    await chooseSeller(store, PAULO.id);
    expect(store.state.sale).toBeNull();
    expect(store.state.error).toBe('');
    expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
    expect(apiOf(store).identifySaleSellers).not.toHaveBeenCalled();
  });
});

describe('registering a customer', () => {
  const filled = { ...emptyCustomerForm(), name: ' Beatriz Lima ' };

  it.each<[string, Parameters<typeof workspaceInputs>[0], string]>([
    ['offline', { online: false }, REGISTRATION_OFFLINE_MESSAGE],
    ['without the terminal company', { online: true, companyId: '  ' }, NO_COMPANY_MESSAGE],
  ])('%s: refused before any call, the dialog stays open', async (_case, inputs, message) => {
    const store = storeWith(inputs, { customerDialogOpen: true });
    expect(await registerCustomer(store, filled)).toEqual({ ok: false });
    expect(store.state).toMatchObject({ error: message, customerDialogOpen: true, customers: [MARIA] });
    expect(apiOf(store).createPosCustomer).not.toHaveBeenCalled();
  });

  it('a form the checks refuse names its field and makes no call', async () => {
    const store = storeWith({ online: true }, { customerDialogOpen: true });
    expect(await registerCustomer(store, { ...filled, name: ' ' })).toEqual({ ok: false, field: 'name' });
    expect(store.state.error).toBe('Nome completo: informe de 2 a 200 caracteres.');
    expect(apiOf(store).createPosCustomer).not.toHaveBeenCalled();
  });

  it('without a sale: the customer joins the sorted list, the dialog closes, the notice says so, nothing else', async () => {
    const store = storeWith({ online: true }, { customerDialogOpen: true });
    apiOf(store).createPosCustomer.mockResolvedValue({ id: 'cli-bia', name: 'Beatriz Lima', document: null });
    const outcome = await registerCustomer(store, filled);
    expect(outcome.ok).toBe(true);
    expect(apiOf(store).createPosCustomer).toHaveBeenCalledWith({ companyId: 'c-1', personType: 'INDIVIDUAL', name: 'Beatriz Lima' });
    expect(store.state.customers.map((c) => c.id)).toEqual(['cli-bia', 'cli-maria']);
    expect(store.state).toMatchObject({ customerDialogOpen: false, sale: null, error: '' });
    expect(store.inputs.onNotice).toHaveBeenCalledWith('Cliente Beatriz Lima cadastrado com sucesso.');
    expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
  });

  it('a refused registration shows the ERP message and keeps the dialog open', async () => {
    const store = storeWith({ online: true }, { customerDialogOpen: true, sale: saleFixture() });
    apiOf(store).createPosCustomer.mockRejectedValue(new Error('CPF inválido'));
    expect(await registerCustomer(store, filled)).toEqual({ ok: false });
    expect(store.state).toMatchObject({ error: 'CPF inválido', customerDialogOpen: true, customers: [MARIA] });
    expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
  });

  it('an answer without a customer id is a failure, not an empty entry in the list', async () => {
    const store = storeWith({ online: true }, { customerDialogOpen: true });
    apiOf(store).createPosCustomer.mockResolvedValue({ name: 'Beatriz Lima' });
    expect(await registerCustomer(store, filled)).toEqual({ ok: false });
    expect(store.state).toMatchObject({ error: 'O servidor não devolveu o cliente cadastrado.', customerDialogOpen: true, customers: [MARIA] });
  });

  it('registered, but setting it on the sale failed: the customer stays listed and the error shows', async () => {
    const sale = saleFixture();
    const store = storeWith({ online: true }, { customerDialogOpen: true, sale });
    apiOf(store).createPosCustomer.mockResolvedValue({ id: 'cli-bia', name: 'Beatriz Lima' });
    apiOf(store).identifySaleCustomer.mockRejectedValue(new Error('Venda não está aberta'));
    await registerCustomer(store, filled);
    expect(apiOf(store).identifySaleCustomer).toHaveBeenCalledWith('venda-1', 'cli-bia');
    expect(store.state).toMatchObject({ sale, error: 'Venda não está aberta', customerDialogOpen: false });
    expect(store.state.customers.map((c) => c.id)).toEqual(['cli-bia', 'cli-maria']);
  });
});

describe('"+ Novo"', () => {
  it.each<[boolean, boolean, boolean]>([
    [true, false, true],
    [true, true, false],
    [false, false, false],
  ])('online %s, busy %s: enabled %s', (online, busy, enabled) => {
    const store = storeWith({ online }, { busy });
    expect(openCustomerDialogCommand.enabled?.(store)).toBe(enabled);
  });
});
