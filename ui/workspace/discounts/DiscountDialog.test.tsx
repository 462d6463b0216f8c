import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runCommand } from '../../core/commands/command';
import type { Sale } from '../frame/types';
import { WorkspaceFrame } from '../frame/WorkspaceFrame';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import { saleFixture, workspaceInputs } from '../testing/fixtures';
import { DiscountDialog } from './DiscountDialog';
import { grantDiscountCommand } from './discountCommands';

const plain = (text: string | null) => (text ?? '').replace(/\s/g, ' ');

// Two lines of an offline sale (200.00) with an earlier manual discount and a promotion record from before.
const OFFLINE_SALE: Sale = saleFixture({
  id: 'local-1', number: 'OFF-1', originalSubtotal: '200', manualDiscount: '5', total: '195',
  items: [
    { id: 'l-1', productId: 'p-cafe', sku: 'CAF-500', name: 'Café', quantity: '2', originalUnitPrice: '75', unitPrice: '75', originalTotal: '150', discountTotal: '0', finalTotal: '150' },
    { id: 'l-2', productId: 'p-cha', sku: 'CHA', name: 'Chá', quantity: '1', originalUnitPrice: '50', unitPrice: '50', originalTotal: '50', discountTotal: '0', finalTotal: '50' },
  ],
  discounts: [
    { id: 'promo-1', type: 'PROMOTION', description: 'Leve 2', amount: '0' },
    { id: 'old', type: 'MANUAL_AMOUNT', description: 'Antigo', amount: '5', authorizationId: 'aut-old' },
  ],
});

type Invoke = (command: string, args: Record<string, unknown>, options?: unknown) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;

function installNativeHost(answer: Invoke) {
  invoke = vi.fn<Invoke>(answer);
  window.__TAVRIN_IPC__ = { invoke };
}

function mount({ online = false, sale = OFFLINE_SALE }: { online?: boolean; sale?: Sale } = {}) {
  const inputs = workspaceInputs({ online });
  let counter = 0;
  const store = new WorkspaceStore(inputs, { randomUUID: () => `uuid-${++counter}`, nextFrame: () => {} });
  store.set({ sale, saleIsLocal: !online });
  const view = render(
    <WorkspaceFrame store={store} views={{ SALE: <DiscountDialog store={store} />, CASH: null, HISTORY: null }} />,
  );
  return { store, inputs, ...view };
}

const dialog = () => screen.getByRole('dialog', { name: 'Aplicar desconto' });

/** Runs an event and lets the grant flow's awaits that follow it settle. */
async function settle(event: () => void) {
  await act(async () => {
    event();
  });
}

const continueButton = () => within(dialog()).getByRole('button', { name: 'Continuar' });

function typeDiscount(value: string, type?: 'MANUAL_PERCENTAGE' | 'MANUAL_AMOUNT') {
  if (type) fireEvent.change(within(dialog()).getByLabelText('Tipo de desconto'), { target: { value: type } });
  const label = type === 'MANUAL_AMOUNT' ? 'Desconto em reais' : 'Percentual de desconto';
  fireEvent.change(within(dialog()).getByLabelText(label), { target: { value } });
}

function promptInput(title: string): HTMLInputElement {
  return screen.getByRole('dialog', { name: title }).querySelector('input')!;
}

async function confirmPrompt(title: string, text: string) {
  await screen.findByRole('dialog', { name: title });
  fireEvent.change(promptInput(title), { target: { value: text } });
  await settle(() => fireEvent.click(within(screen.getByRole('dialog', { name: title })).getByRole('button', { name: 'Confirmar' })));
}

function open(store: WorkspaceStore) {
  act(() => {
    runCommand(grantDiscountCommand, store);
  });
}

/** Opens the dialog, types the discount, then the reason and the PIN. */
async function grant(store: WorkspaceStore, value: string, type?: 'MANUAL_PERCENTAGE' | 'MANUAL_AMOUNT', pin = '12345678') {
  open(store);
  typeDiscount(value, type);
  await settle(() => fireEvent.click(continueButton()));
  await confirmPrompt('Justificativa do desconto', 'Cliente fiel');
  await confirmPrompt('Autorização do gestor', pin);
}

beforeEach(() => {
  localStorage.clear();
  delete window.__TAVRIN_IPC__;
});

afterEach(() => {
  cleanup();
  delete window.__TAVRIN_IPC__;
});

describe('the Desconto command', () => {
  it.each<[string, Partial<{ sale: Sale | null; busy: boolean; discountOpen: boolean }>, boolean]>([
    ['with a sale and idle', {}, true],
    ['without a sale', { sale: null }, false],
    ['while busy', { busy: true }, false],
    ['while its dialog is open', { discountOpen: true }, false],
  ])('enabled %s: %s', (_case, change, enabled) => {
    const store = new WorkspaceStore(workspaceInputs());
    store.set({ sale: OFFLINE_SALE, ...change });
    expect(grantDiscountCommand.enabled!(store)).toBe(enabled);
  });
});

describe('discount dialog', () => {
  it('previews live, refuses a value over the sale, and empties the value when the type changes', () => {
    const { store } = mount();
    open(store);
    const form = dialog();
    expect(form.className).toBe('prompt-dialog discount-dialog');
    expect(form.getAttribute('aria-labelledby')).toBe('discount-title');
    const preview = form.querySelector('.discount-preview')!;
    expect(preview.getAttribute('aria-live')).toBe('polite');
    expect(plain(preview.textContent)).toBe('Base após promoçõesR$ 200,00Desconto− R$ 0,00Total com descontoR$ 200,00');
    const continuar = within(form).getByRole('button', { name: 'Continuar' }) as HTMLButtonElement;
    expect(continuar.disabled).toBe(true);

    typeDiscount('12.5');
    expect(plain(preview.textContent)).toContain('Desconto− R$ 25,00Total com descontoR$ 175,00');
    expect(continuar.disabled).toBe(false);

    typeDiscount('101');
    const alert = within(form).getByRole('alert');
    expect([alert.className, alert.textContent]).toEqual(['hardware-notice error', 'O desconto não pode ultrapassar o valor da venda.']);
    expect(continuar.disabled).toBe(true);

    fireEvent.change(within(form).getByLabelText('Tipo de desconto'), { target: { value: 'MANUAL_AMOUNT' } });
    const amount = within(form).getByLabelText('Desconto em reais') as HTMLInputElement;
    expect([amount.value, amount.max, amount.min, amount.step]).toEqual(['', '200', '0.01', '0.01']);
    expect(within(form).queryByRole('alert')).toBeNull();
    expect(within(form).getByText('Substitui o desconto manual anterior e mantém a autorização do gestor.')).toBeTruthy();
  });

  it.each<[string, () => void]>([
    ['Cancelar', () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancelar' }))],
    ['Escape, once the operator agrees to drop what was typed', () => {
      vi.spyOn(window, 'confirm').mockReturnValue(true);
      fireEvent.keyDown(within(dialog()).getByLabelText('Percentual de desconto'), { key: 'Escape' });
    }],
  ])('%s answers nothing: no prompt opens and the sale stays as it was', async (_case, close) => {
    const { store } = mount();
    open(store);
    typeDiscount('10');
    await settle(close);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store.state).toMatchObject({ discountOpen: false, prompt: null, sale: OFFLINE_SALE, error: '' });
  });

  it('Escape with a value typed asks first; refused, the form stays as typed', async () => {
    const ask = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const { store } = mount();
    open(store);
    typeDiscount('10');
    await settle(() => fireEvent.keyDown(dialog(), { key: 'Escape' }));
    expect(ask).toHaveBeenCalledWith('Descartar o que foi digitado neste diálogo?');
    expect((within(dialog()).getByLabelText('Percentual de desconto') as HTMLInputElement).value).toBe('10');
    expect(store.state.discountOpen).toBe(true);
  });

  it('a refused value submitted anyway shows its message in the error banner', async () => {
    const { store, container } = mount();
    open(store);
    typeDiscount('0');
    await settle(() => fireEvent.submit(dialog()));
    expect(container.querySelector('.pos-error')!.textContent).toContain('Informe um desconto maior que zero.');
    expect(store.state.prompt).toBeNull();
  });
});

describe('offline grant', () => {
  it('within the ceiling: the manager\'s PIN is checked natively and the sale takes the one manual discount', async () => {
    installNativeHost(async () => ({ id: 'ger-1', name: 'Gerente Bia' }));
    const { store } = mount();
    await grant(store, '10');
    expect(store.state.prompt).toBeNull();
    await waitFor(() => expect(store.state.sale).not.toBe(OFFLINE_SALE));

    expect(invoke.mock.calls.map((call) => call.slice(0, 2))).toEqual([['verify_administrative_pin', { pin: '12345678' }]]);
    expect(store.state.sale).toMatchObject({ originalSubtotal: '200', manualDiscount: '20', total: '180' });
    expect(store.state.sale!.discounts).toEqual([
      OFFLINE_SALE.discounts[0],
      {
        id: 'uuid-1', type: 'MANUAL_PERCENTAGE', description: 'Cliente fiel', amount: '20',
        authorizationId: 'uuid-2', authorizedById: 'ger-1', authorizedByName: 'Gerente Bia',
      },
    ]);
    expect(store.state.error).toBe('');
  });

  it('asks for the PIN hidden, after the reason', async () => {
    installNativeHost(async () => ({ id: 'ger-1', name: 'Gerente Bia' }));
    const { store } = mount();
    open(store);
    typeDiscount('10');
    await settle(() => fireEvent.click(continueButton()));
    await confirmPrompt('Justificativa do desconto', 'Cliente fiel');
    await screen.findByRole('dialog', { name: 'Autorização do gestor' });
    expect(promptInput('Autorização do gestor').type).toBe('password');
    expect(screen.getByText('PIN administrativo de 8 dígitos')).toBeTruthy();
  });

  it.each<[string, (() => void) | undefined, string]>([
    ['a wrong PIN (the host\'s plain message)',
      () => installNativeHost(async () => Promise.reject('PIN administrativo inválido. Restam 4 tentativas.')),
      'PIN administrativo inválido. Restam 4 tentativas.'],
    ['the browser simulator', undefined, 'A autorização offline por PIN exige o aplicativo instalado.'],
  ])('refused by %s: the message is shown and the sale does not change', async (_case, host, message) => {
    host?.();
    const { store, container } = mount();
    await grant(store, '10');
    await waitFor(() => expect(container.querySelector('.pos-error')?.textContent).toContain(message));
    expect(store.state.sale).toBe(OFFLINE_SALE);
    expect(store.state.busy).toBe(false);
  });

  it('a wrong PIN brings the form back as typed, with the refusal; the reason typed comes back too', async () => {
    let tries = 0;
    installNativeHost(async () => {
      tries += 1;
      if (tries === 1) throw 'PIN administrativo inválido. Restam 4 tentativas.';
      return { id: 'ger-1', name: 'Gerente Bia' };
    });
    const { store } = mount();
    await grant(store, '15', 'MANUAL_AMOUNT', '11112222');

    const form = await screen.findByRole('dialog', { name: 'Aplicar desconto' });
    expect(within(form).getByRole('alert').textContent).toBe('PIN administrativo inválido. Restam 4 tentativas.');
    expect([(within(form).getByLabelText('Tipo de desconto') as HTMLSelectElement).value,
      (within(form).getByLabelText('Desconto em reais') as HTMLInputElement).value]).toEqual(['MANUAL_AMOUNT', '15']);

    await settle(() => fireEvent.click(continueButton()));
    await screen.findByRole('dialog', { name: 'Justificativa do desconto' });
    expect(promptInput('Justificativa do desconto').value).toBe('Cliente fiel');
    await settle(() => fireEvent.submit(screen.getByRole('dialog', { name: 'Justificativa do desconto' })));
    await confirmPrompt('Autorização do gestor', '12345678');
    await waitFor(() => expect(store.state.sale).toMatchObject({ manualDiscount: '15', total: '185' }));
  });

  it('an amount right at the ceiling (20.00 of 200.00 at 10 %) passes', async () => {
    installNativeHost(async () => ({ id: 'ger-1', name: 'Gerente Bia' }));
    const { store } = mount();
    await grant(store, '20', 'MANUAL_AMOUNT');
    await waitFor(() => expect(store.state.sale).toMatchObject({ manualDiscount: '20', total: '180' }));
  });

  it('over the ceiling: refused once the dialog closes, before the reason and the PIN are asked for', async () => {
    installNativeHost(async () => ({ id: 'ger-1', name: 'Gerente Bia' }));
    const { store, container } = mount();
    open(store);
    typeDiscount('20.01', 'MANUAL_AMOUNT');
    await settle(() => fireEvent.click(continueButton()));
    expect(container.querySelector('.pos-error')!.textContent).toContain('Desconto offline limitado a 10%.');
    expect(store.state.prompt).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
    expect(store.state.sale).toBe(OFFLINE_SALE);
  });
  it('lines removed while the PIN was asked for: the ceiling holds on the sale as it then stands', async () => {
    installNativeHost(async () => ({ id: 'ger-1', name: 'Gerente Bia' }));
    const { store, container } = mount();
    open(store);
    typeDiscount('10');
    await settle(() => fireEvent.click(continueButton()));
    await confirmPrompt('Justificativa do desconto', 'Cliente fiel');
    const shrunk = { ...OFFLINE_SALE, items: [OFFLINE_SALE.items[1]], originalSubtotal: '50', total: '45' };
    act(() => store.set({ sale: shrunk }));
    await confirmPrompt('Autorização do gestor', '12345678');
    await waitFor(() => expect(container.querySelector('.pos-error')?.textContent).toContain('Desconto offline limitado a 10%.'));
    expect(store.state.sale).toBe(shrunk);
  });

  it('a sale that is no longer open takes no discount', async () => {
    const { store, container } = mount({ sale: { ...OFFLINE_SALE, status: 'SUSPENDED' } });
    open(store);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(container.querySelector('.pos-error')!.textContent).toContain('Esta venda não está aberta: não é possível aplicar desconto.');
  });
});

describe('online grant', () => {
  const ERP_SALE = saleFixture({ id: 'venda-1', originalSubtotal: '200', promotionDiscount: '20', total: '180' });

  it('authorises with the PIN, then applies with the authorisation; the ERP\'s answer replaces the sale', async () => {
    installNativeHost(async () => ({ id: 'ger-1', name: 'Gerente Bia' }));
    const { store, inputs } = mount({ online: true, sale: ERP_SALE });
    const answered = saleFixture({ id: 'venda-1', originalSubtotal: '200', promotionDiscount: '20', manualDiscount: '90', total: '90' });
    inputs.api.authorizeSaleDiscount.mockResolvedValue({ id: 'aut-9' });
    inputs.api.applySaleDiscount.mockResolvedValue(answered);

    open(store);
    // The base is after promotions; online the offline ceiling of 10 % does not apply.
    expect(plain(dialog().querySelector('.discount-preview')!.textContent)).toContain('Base após promoçõesR$ 180,00');
    typeDiscount('50');
    await settle(() => fireEvent.click(continueButton()));
    await confirmPrompt('Justificativa do desconto', '  Avaria  ');
    await confirmPrompt('Autorização do gestor', '87654321');
    await waitFor(() => expect(store.state.sale).toBe(answered));

    expect(inputs.api.authorizeSaleDiscount).toHaveBeenCalledWith('venda-1', { pin: '87654321', value: 50, reason: 'Avaria' });
    expect(inputs.api.applySaleDiscount).toHaveBeenCalledWith('venda-1', {
      type: 'MANUAL_PERCENTAGE', value: 50, reason: 'Avaria', authorizationId: 'aut-9',
    });
    expect(inputs.api.authorizeSaleDiscount.mock.invocationCallOrder[0])
      .toBeLessThan(inputs.api.applySaleDiscount.mock.invocationCallOrder[0]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('a PIN refused by the ERP shows its message; nothing is applied and the sale stays', async () => {
    const { store, inputs, container } = mount({ online: true, sale: ERP_SALE });
    inputs.api.authorizeSaleDiscount.mockRejectedValue(new Error('PIN de gestor inválido'));
    await grant(store, '10', 'MANUAL_AMOUNT');
    await waitFor(() => expect(container.querySelector('.pos-error')?.textContent).toContain('PIN de gestor inválido'));
    expect(inputs.api.applySaleDiscount).not.toHaveBeenCalled();
    expect(store.state.sale).toBe(ERP_SALE);
  });

  it('a cancelled reason stops before the PIN and before any call', async () => {
    const { store, inputs } = mount({ online: true, sale: ERP_SALE });
    open(store);
    typeDiscount('10');
    await settle(() => fireEvent.click(continueButton()));
    const prompt = await screen.findByRole('dialog', { name: 'Justificativa do desconto' });
    await settle(() => fireEvent.click(within(prompt).getByRole('button', { name: 'Cancelar' })));
    expect(store.state.prompt).toBeNull();
    expect(inputs.api.authorizeSaleDiscount).not.toHaveBeenCalled();
    expect(store.state.sale).toBe(ERP_SALE);
  });
});
