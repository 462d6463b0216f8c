import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SCALE_LABEL_LAYOUT, loadScaleLabelLayout } from '../../devices/scaleLabel';
import { layoutSample, SCALE_LAYOUT_NOT_AUTHORIZED, SCALE_LAYOUT_SAVED, ScaleLabelSettings } from './ScaleLabelSettings';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('scale label layout in the device centre', () => {
  it.each([
    [DEFAULT_SCALE_LABEL_LAYOUT, '2CCCCCCVVVVVD'],
    [{ codeLength: 4, valueKind: 'WEIGHT' as const, valueLength: 5, valueDecimals: 3 }, '2CCCC00VVVVVD'],
    [{ ...DEFAULT_SCALE_LABEL_LAYOUT, codeLength: 7 }, ''],
  ])('sample of %j: %s', (layout, sample) => {
    expect(layoutSample(layout)).toBe(sample);
  });

  it('shows the usual layout, saves a weight layout on the terminal, and refuses one that does not fit', async () => {
    const authorize = vi.fn(async () => true);
    render(<ScaleLabelSettings authorize={authorize} />);
    expect(screen.getByText('Etiqueta: 2CCCCCCVVVVVD')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('A etiqueta traz'), { target: { value: 'WEIGHT' } });
    fireEvent.change(screen.getByLabelText('Casas decimais do valor'), { target: { value: '3' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Salvar layout da etiqueta' })));
    expect(authorize).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('status').textContent).toBe(SCALE_LAYOUT_SAVED);
    expect(loadScaleLabelLayout()).toEqual({ codeLength: 6, valueKind: 'WEIGHT', valueLength: 5, valueDecimals: 3 });

    fireEvent.change(screen.getByLabelText('Dígitos do código do produto'), { target: { value: '7' } });
    expect(screen.getByText('O código do produto e o valor juntos cabem em 11 dígitos da etiqueta.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Salvar layout da etiqueta' }) as HTMLButtonElement).disabled).toBe(true);
    expect(loadScaleLabelLayout().codeLength).toBe(6);
  });

  // How labels become quantities and prices is the manager's to change, as the other device settings are.
  it('keeps the layout as it was when the manager does not authorise the change', async () => {
    render(<ScaleLabelSettings authorize={async () => false} />);
    fireEvent.change(screen.getByLabelText('Casas decimais do valor'), { target: { value: '3' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Salvar layout da etiqueta' })));
    expect(screen.getByText(SCALE_LAYOUT_NOT_AUTHORIZED)).toBeTruthy();
    expect(loadScaleLabelLayout()).toEqual(DEFAULT_SCALE_LABEL_LAYOUT);
  });
});
