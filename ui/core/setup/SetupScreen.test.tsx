import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BusinessUnit, Company } from '../api/types';
import { SetupScreen } from './SetupScreen';

afterEach(cleanup);

const DEVICE = '0123456789abcdef0123456789abc4f2';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

describe('SetupScreen', () => {
  const companies: Company[] = [{ id: 'c-1', name: 'Aurora' }, { id: 'c-2', name: 'Serra' }];
  const units: BusinessUnit[] = [
    {
      id: 'bu-1', name: 'Centro', legalEntity: { company: { id: 'c-1' } },
      terminals: [
        { id: 't-here', name: 'Caixa 01', status: 'ACTIVE', deviceId: DEVICE },
        { id: 't-other', name: 'Caixa 03', status: 'ACTIVE', deviceId: 'ffff' },
      ],
    },
    { id: 'bu-2', name: 'Savassi', legalEntity: { company: { id: 'c-2' } }, terminals: [] },
  ];

  const renderSetup = (onActivate = vi.fn(async () => {})) => {
    render(
      <SetupScreen
        companies={companies}
        businessUnits={units}
        deviceId={DEVICE}
        error=""
        notice="O terminal Caixa 09 não está mais disponível. Selecione o terminal correto para continuar."
        onActivate={onActivate}
        onLogout={vi.fn()}
      />,
    );
    const [company, unit, terminal] = screen.getAllByRole('combobox') as HTMLSelectElement[];
    const activateButton = screen.getByRole('button', { name: 'Ativar este terminal' }) as HTMLButtonElement;
    return { company, unit, terminal, activateButton, onActivate };
  };

  it('opens each choice in turn and activates only with all three chosen', () => {
    const { company, unit, terminal, activateButton, onActivate } = renderSetup();
    expect([unit.disabled, terminal.disabled, activateButton.disabled]).toEqual([true, true, true]);
    fireEvent.change(company, { target: { value: 'c-1' } });
    expect([...unit.options].map((option) => option.textContent)).toEqual(['Selecione', 'Centro']);
    expect(terminal.disabled).toBe(true);
    fireEvent.change(unit, { target: { value: 'bu-1' } });
    const options = [...terminal.options];
    expect(options.map((option) => [option.textContent, option.disabled])).toEqual([
      ['Selecione', false],
      ['Caixa 01', false],
      ['Caixa 03 · vinculado', true],
    ]);
    expect(activateButton.disabled).toBe(true);
    fireEvent.change(terminal, { target: { value: 't-here' } });
    expect(activateButton.disabled).toBe(false);
    fireEvent.click(activateButton);
    expect(onActivate).toHaveBeenCalledWith('c-1', 'bu-1', 't-here');
  });

  it('changing the company after choosing unit and terminal clears both', () => {
    const { company, unit, terminal, activateButton } = renderSetup();
    fireEvent.change(company, { target: { value: 'c-1' } });
    fireEvent.change(unit, { target: { value: 'bu-1' } });
    fireEvent.change(terminal, { target: { value: 't-here' } });
    fireEvent.change(company, { target: { value: 'c-2' } });
    expect([unit.value, terminal.value, terminal.disabled, activateButton.disabled]).toEqual(['', '', true, true]);
  });

  it('starts with the keyboard on the first choice', () => {
    const { company } = renderSetup();
    expect(document.activeElement).toBe(company);
  });

  it('shows who is logged in beside "Trocar usuário"', () => {
    render(
      <SetupScreen
        companies={companies}
        businessUnits={units}
        deviceId={DEVICE}
        userName="Marina Operadora"
        error=""
        notice=""
        onActivate={vi.fn()}
        onLogout={vi.fn()}
      />,
    );
    expect(document.querySelector('.setup-user')!.textContent).toBe('Conectado comoMarina Operadora');
    expect(screen.getByRole('banner').textContent).toContain('Trocar usuário');
  });

  it('shows the notice and the full device id', () => {
    renderSetup();
    expect(screen.getByRole('status').className).toBe('form-notice');
    expect(screen.getByText(`Identificador local: ${DEVICE}`)).toBeTruthy();
  });
});
