import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Calculator } from './Calculator';

afterEach(cleanup);

function openCalculator() {
  const onClose = vi.fn();
  render(<Calculator onClose={onClose} />);
  const dialog = screen.getByRole('dialog', { name: 'Calculadora' });
  const type = (...keys: string[]) => keys.forEach((key) => fireEvent.keyDown(document.activeElement ?? dialog, { key }));
  return { onClose, dialog, type, display: () => dialog.querySelector('.calculator-display') };
}

describe('Calculator', () => {
  it('shows the keys in grid order, with the decimal point as a comma', () => {
    openCalculator();
    const keys = screen.getAllByRole('button').filter((button) => button.className.includes('calculator-key'));
    expect(keys.map((key) => key.textContent).join(' ')).toBe('C ⌫ % ÷ 7 8 9 × 4 5 6 − 1 2 3 + ± 0 , =');
  });

  it('computes what is typed on the keyboard and announces the result', () => {
    const { dialog, type, display } = openCalculator();
    expect(document.activeElement).toBe(dialog);
    type('7', '+', '3', '*', '2');
    expect(screen.getByText('10 ×')).toBeTruthy();
    type('Enter');
    expect(display()?.textContent).toBe('20');
    expect(display()?.getAttribute('aria-live')).toBe('polite');
    expect(screen.getByText('Cálculo livre — não altera a venda')).toBeTruthy();
    type('1', ',', '5', 'c');
    expect(display()?.textContent).toBe('1,5');
  });

  it('works with the on-screen keys and shows a failure as an alert', () => {
    const { display } = openCalculator();
    for (const label of ['5', '÷', '0', '=']) fireEvent.click(screen.getByRole('button', { name: label }));
    expect(screen.getByRole('alert').textContent).toBe('Não é possível dividir por zero');
    expect(display()?.textContent).toBe('0');
    fireEvent.click(screen.getByRole('button', { name: '⌫' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('closes with Escape and with the × button', () => {
    const { onClose, type } = openCalculator();
    type('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Fechar calculadora' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('keeps key presses from reaching window listeners', () => {
    const windowListener = vi.fn();
    window.addEventListener('keydown', windowListener);
    try {
      const { type } = openCalculator();
      type('F2', '7', 'Enter', 'Escape');
      fireEvent.keyDown(screen.getByRole('button', { name: '8' }), { key: 'F10' });
      expect(windowListener).not.toHaveBeenCalled();
      fireEvent.keyDown(document.body, { key: 'F2' }); // outside the dialog the listener still hears keys
      expect(windowListener).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', windowListener);
    }
  });
});
