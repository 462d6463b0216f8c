import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Customer } from '../frame/types';
import { saleFixture, workspaceInputs, type FakeApi } from '../testing/fixtures';
import { CustomerDialog } from './CustomerDialog';
import { CustomerSellerSelectors } from './CustomerSellerSelectors';

const apiOf = (store: WorkspaceStore) => store.inputs.api as unknown as FakeApi;

afterEach(cleanup);

const CUSTOMERS: Customer[] = [
  { id: 'cli-bruno', name: 'Bruno Alves', document: '111.444.777-35' },
  { id: 'cli-zeca', name: 'Zeca Materiais Ltda' },
];

function renderCustomers(online: boolean, state: Partial<WorkspaceStore['state']> = {}) {
  const store = new WorkspaceStore(workspaceInputs({ online }), { nextFrame: (work) => work() });
  store.set({ customers: CUSTOMERS, sellers: [{ id: 'ven-1', name: 'Paulo Vendedor' }], ...state });
  const view = render(
    <>
      <CustomerSellerSelectors store={store} />
      <CustomerDialog store={store} />
    </>,
  );
  return { store, ...view };
}

const optionTexts = (select: HTMLElement) => [...(select as HTMLSelectElement).options].map((option) => option.textContent);
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('customer and seller selectors', () => {
  it('list "Consumidor não identificado" and "Sem vendedor" first, then each entry; the sale\'s choices show', () => {
    renderCustomers(false, {
      sale: saleFixture({ customer: CUSTOMERS[0], sellers: [{ seller: { id: 'ven-1', name: 'Paulo Vendedor' } }] }),
    });
    const customer = screen.getByLabelText('Cliente') as HTMLSelectElement;
    const seller = screen.getByLabelText('Vendedor') as HTMLSelectElement;
    expect(optionTexts(customer)).toEqual(['Consumidor não identificado', 'Bruno Alves · 111.444.777-35', 'Zeca Materiais Ltda']);
    expect(optionTexts(seller)).toEqual(['Sem vendedor', 'Paulo Vendedor']);
    expect(customer.value).toBe('cli-bruno');
    expect(seller.value).toBe('ven-1');
    expect(customer.closest('.customer-select-row')).toBeTruthy();
  });

  it('offline: a choice changes the sale in memory and the list shows it', () => {
    const { store } = renderCustomers(false, { sale: saleFixture(), saleIsLocal: true });
    fireEvent.change(screen.getByLabelText('Cliente'), { target: { value: 'cli-zeca' } });
    fireEvent.change(screen.getByLabelText('Vendedor'), { target: { value: 'ven-1' } });
    expect(store.state.sale?.customer?.id).toBe('cli-zeca');
    expect((screen.getByLabelText('Cliente') as HTMLSelectElement).value).toBe('cli-zeca');
    expect((screen.getByLabelText('Vendedor') as HTMLSelectElement).value).toBe('ven-1');
  });

  it.each<[boolean, boolean, string]>([
    [true, false, 'Cadastrar cliente'],
    [false, true, 'O cadastro de clientes exige conexão com o servidor'],
  ])('"+ Novo" online %s: disabled %s, hint %s', (online, disabled, hint) => {
    renderCustomers(online);
    const button = screen.getByRole('button', { name: '+ Novo' }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    expect(button.title).toBe(hint);
  });
});

describe('quick registration dialog', () => {
  it('online: sends the business request, closes, lists the customer in order and selects it on the sale', async () => {
    const { store, container } = renderCustomers(true, { sale: saleFixture() });
    const api = apiOf(store);
    let answerCreate: (customer: Customer) => void = () => {};
    api.createPosCustomer.mockReturnValue(new Promise((resolve) => { answerCreate = resolve; }));
    const created: Customer = { id: 'cli-cafe', name: 'Café Aroma', document: '12.345.678/0001-95' };
    api.identifySaleCustomer.mockImplementation(async () => saleFixture({ customer: created }));

    fireEvent.click(screen.getByRole('button', { name: '+ Novo' }));
    const dialog = screen.getByRole('dialog', { name: 'Novo cliente' });
    expect(dialog.className).toBe('customer-dialog');
    expect(within(dialog).getByText('Cadastro rápido')).toBeTruthy();
    expect(within(dialog).getByText('O cliente ficará disponível nesta empresa e poderá ser usado na venda.')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('Nome completo'));
    expect(screen.queryByLabelText('Razão social')).toBeNull();

    fireEvent.change(screen.getByLabelText('Tipo de cliente'), { target: { value: 'BUSINESS' } });
    expect((screen.getByLabelText('Nome fantasia') as HTMLInputElement).placeholder).toBe('Nome usado nas vendas');
    expect((screen.getByLabelText('CNPJ') as HTMLInputElement).placeholder).toBe('00.000.000/0000-00');
    expect(container.querySelectorAll('.customer-form-grid .customer-field-full').length).toBe(3);
    type('Nome fantasia', '  Café Aroma ');
    type('Razão social', 'Aroma Comércio de Café Ltda');
    type('CNPJ', '12.345.678/0001-95');
    type('WhatsApp', '(11) 97777-0000');

    fireEvent.click(screen.getByRole('button', { name: 'Salvar e selecionar' }));
    const saving = await screen.findByRole('button', { name: 'Salvando…' }) as HTMLButtonElement;
    expect(saving.disabled).toBe(true);
    expect(saving.className).toBe('customer-save');
    expect(api.createPosCustomer).toHaveBeenCalledWith({
      companyId: 'c-1', personType: 'BUSINESS', name: 'Café Aroma', document: '12.345.678/0001-95',
      legalName: 'Aroma Comércio de Café Ltda', tradeName: 'Café Aroma', phone: '(11) 97777-0000',
    });

    await act(async () => answerCreate(created));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.identifySaleCustomer).toHaveBeenCalledWith('venda-1', 'cli-cafe');
    const customer = screen.getByLabelText('Cliente') as HTMLSelectElement;
    expect(optionTexts(customer)).toEqual([
      'Consumidor não identificado', 'Bruno Alves · 111.444.777-35', 'Café Aroma · 12.345.678/0001-95', 'Zeca Materiais Ltda',
    ]);
    expect(customer.value).toBe('cli-cafe');
    expect(store.inputs.onNotice).toHaveBeenCalledWith('Cliente Café Aroma cadastrado com sucesso.');
  });

  it('offline: saving is refused with the message, no call, the dialog keeps its fields', async () => {
    const { store } = renderCustomers(false, { customerDialogOpen: true });
    type('Nome completo', 'Beatriz Lima');
    fireEvent.click(screen.getByRole('button', { name: 'Salvar e selecionar' }));
    const dialog = screen.getByRole('dialog', { name: 'Novo cliente' });
    expect(within(dialog).getByText('O cadastro de clientes exige conexão com o servidor.')).toBeTruthy();
    expect(store.state.error).toBe('O cadastro de clientes exige conexão com o servidor.');
    expect((screen.getByLabelText('Nome completo') as HTMLInputElement).value).toBe('Beatriz Lima');
    expect(apiOf(store).createPosCustomer).not.toHaveBeenCalled();
  });

  it('a field the form refuses gets the focus and its message; nothing is sent', async () => {
    const { store } = renderCustomers(true, { customerDialogOpen: true });
    fireEvent.change(screen.getByLabelText('Tipo de cliente'), { target: { value: 'BUSINESS' } });
    type('Nome fantasia', 'Sol');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Salvar e selecionar' })));
    expect(document.activeElement).toBe(screen.getByLabelText('Razão social'));
    expect(screen.getByText('Razão social: informe de 2 a 200 caracteres.')).toBeTruthy();
    expect(apiOf(store).createPosCustomer).not.toHaveBeenCalled();
  });

  it('every opening starts a fresh form as an individual', () => {
    renderCustomers(true);
    fireEvent.click(screen.getByRole('button', { name: '+ Novo' }));
    fireEvent.change(screen.getByLabelText('Tipo de cliente'), { target: { value: 'BUSINESS' } });
    type('Nome fantasia', 'Sol');
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '+ Novo' }));
    expect((screen.getByLabelText('Tipo de cliente') as HTMLSelectElement).value).toBe('INDIVIDUAL');
    expect((screen.getByLabelText('Nome completo') as HTMLInputElement).value).toBe('');
  });

  it('keys typed inside stay inside; Escape and "Fechar" close it', () => {
    const { store } = renderCustomers(true, { customerDialogOpen: true });
    const onWindowKey = vi.fn();
    window.addEventListener('keydown', onWindowKey);
    try {
      fireEvent.keyDown(screen.getByLabelText('Nome completo'), { key: 'F3' });
      expect(onWindowKey).not.toHaveBeenCalled();
      fireEvent.keyDown(screen.getByLabelText('Nome completo'), { key: 'Escape' });
      expect(store.state.customerDialogOpen).toBe(false);
    } finally {
      window.removeEventListener('keydown', onWindowKey);
    }
    act(() => store.set({ customerDialogOpen: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Fechar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
