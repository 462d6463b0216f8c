// The counter by keyboard, through the whole workspace: scans, F10, the payment's keys, dialogs that keep
// the keyboard and the code field that takes the focus back.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInputs } from '../core/shell/workspaceSlot';
import { workspaceInputs } from './testing/fixtures';
import { Workspace } from './Workspace';

// The fixture's catalogue was taken at 07:00 on 15/12 and may sell offline for 72 hours: the clock stands
// at 10:00 that day (only the date is faked; the screen's timers run as they do).
beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-12-15T10:00:00.000Z'));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const CAFE = '7891000100103';

/** Offline over the fixture snapshot (café at R$ 17,50), with the code field focused. */
async function counter() {
  let inputs: WorkspaceInputs = workspaceInputs();
  const view = render(<Workspace {...inputs} />);
  await screen.findByText('Caixa aberto · Ana Operadora');
  let sequence = 0;
  const scan = async (code: string) => {
    sequence += 1;
    inputs = { ...inputs, barcodeEvent: { code, sequence } };
    view.rerender(<Workspace {...inputs} />);
    await screen.findByText(`Venda ${'OFF'}`, { exact: false });
  };
  return { inputs: () => inputs, scan, ...view };
}

const press = (key: string, target: Element | Window = document.activeElement ?? window) => {
  act(() => {
    fireEvent.keyDown(target, { key });
  });
};
const codeField = () => screen.getByLabelText('Buscar produto') as HTMLInputElement;
const tendered = () => screen.getByLabelText('Valor recebido em dinheiro') as HTMLInputElement;
const inert = (element: Element) => element.closest('[inert]') !== null;

describe('the counter by keyboard', () => {
  it('F10 opens the payment modal: the tendered amount has the focus, nothing behind can be reached, Tab stays inside', async () => {
    const { scan } = await counter();
    await scan(CAFE);
    press('F10', window);
    const dialog = await screen.findByRole('dialog', { name: 'Pagamento misto' });
    expect(document.activeElement).toBe(tendered());
    expect(tendered().value).toBe('17.50');

    const button = (text: string) => [...document.querySelectorAll('button')].find((element) => (
      element.textContent === text || element.getAttribute('aria-label') === text
    ))!;
    const behind = [button('Nova venda'), button('Aumentar Café Torrado 500g'), button('Cancelar'), codeField()];
    expect(behind.map(inert)).toEqual([true, true, true, true]);
    expect(inert(dialog)).toBe(false);

    // However many times Tab is pressed, the focus never leaves the dialog.
    const visited = new Set<Element>();
    for (let step = 0; step < 12; step += 1) {
      press('Tab');
      visited.add(document.activeElement!);
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    expect(visited.has(tendered())).toBe(true);
    expect(visited.has(dialog.querySelector('.finalize-payment')!)).toBe(true);

    press('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(behind.map(inert)).toEqual([false, false, false, false]);
    expect(document.activeElement).toBe(codeField());
  });

  it('F10, "50", Enter: the change shows while typing and the sale ends with it; the code field is ready', async () => {
    const { scan, inputs } = await counter();
    await scan(CAFE);
    press('F10', window);
    await screen.findByRole('dialog', { name: 'Pagamento misto' });
    fireEvent.change(tendered(), { target: { value: '50' } });
    expect(screen.getByText('Troco em dinheiro').nextElementSibling!.textContent).toBe('R$\u00a032,50');

    press('Enter', tendered());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(vi.mocked(inputs().onNotice).mock.calls.map(([notice]) => notice).join(' ')).toContain('concluída offline');
    await waitFor(() => expect(document.activeElement).toBe(codeField()));
  });

  it('Escape over a typed payment asks before dropping it', async () => {
    const ask = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const { scan } = await counter();
    await scan(CAFE);
    press('F10', window);
    fireEvent.change(tendered(), { target: { value: '50' } });
    press('Escape');
    expect(ask).toHaveBeenCalledTimes(1);
    expect(tendered().value).toBe('50');
  });

  it('F8 adds a row with the focus on its method; F7 takes the focus to the method of the row being typed', async () => {
    const { scan } = await counter();
    await scan(CAFE);
    press('F10', window);
    const dialog = await screen.findByRole('dialog', { name: 'Pagamento misto' });
    const keys = within(dialog).getByLabelText('Teclas do pagamento').querySelectorAll('span');
    expect([...keys].map((entry) => entry.textContent)).toEqual(['Enter Confirmar', 'F7 Forma de pagamento', 'F8 Adicionar pagamento', 'Esc Fechar']);
    press('F8');
    const methods = () => within(dialog).getAllByLabelText('Forma de pagamento');
    await waitFor(() => expect(methods()).toHaveLength(2));
    await waitFor(() => expect(document.activeElement).toBe(methods()[1]));

    tendered().focus();
    press('F7');
    await waitFor(() => expect(document.activeElement).toBe(methods()[0]));
  });

  it('+ on a cart line and closing a notice give the focus back to the code field', async () => {
    const { scan, inputs, rerender } = await counter();
    await scan(CAFE);
    const plus = screen.getByRole('button', { name: 'Aumentar Café Torrado 500g' });
    plus.focus();
    fireEvent.click(plus);
    await waitFor(() => expect(document.activeElement).toBe(codeField()));
    await screen.findByText('2', { selector: '.cart-quantity span' });

    rerender(<Workspace {...inputs()} notice="Café Torrado 500g incluído no modo offline." />);
    const close = screen.getByRole('button', { name: 'Fechar aviso' });
    close.focus();
    fireEvent.click(close);
    await waitFor(() => expect(document.activeElement).toBe(codeField()));
  });
});
