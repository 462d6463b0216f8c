import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccessScreen } from './AccessScreen';
import type { BusinessUnit, Company } from './api/types';
import { DEFAULT_RESET_REASON, RecoveryScreen } from './RecoveryScreen';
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

describe('AccessScreen', () => {
  const renderAccess = (onLogin = vi.fn(async () => {})) => {
    render(<AccessScreen apiBaseUrl="http://erp.local/api" deviceId={DEVICE} native={false} error="" onLogin={onLogin} />);
    return onLogin;
  };

  it('sends the three fields and reads "Conectando…", disabled, until the login ends', async () => {
    const login = deferred();
    const onLogin = renderAccess(vi.fn(() => login.promise));
    fireEvent.change(screen.getByLabelText('E-mail'), { target: { value: 'op@loja.demo' } });
    fireEvent.change(screen.getByLabelText('Senha'), { target: { value: 'segredo' } });
    fireEvent.submit(screen.getByRole('button', { name: 'Entrar' }));
    expect(onLogin).toHaveBeenCalledWith('op@loja.demo', 'segredo', 'http://erp.local/api');
    const busy = await screen.findByRole('button', { name: 'Conectando…' });
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    await act(async () => login.resolve());
    expect((screen.getByRole('button', { name: 'Entrar' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('does nothing while a field is empty', () => {
    const onLogin = renderAccess();
    fireEvent.change(screen.getByLabelText('E-mail'), { target: { value: 'op@loja.demo' } });
    fireEvent.submit(screen.getByRole('button', { name: 'Entrar' }));
    expect(onLogin).not.toHaveBeenCalled();
  });

  it('clears the busy state when the login is refused before it starts', async () => {
    renderAccess(vi.fn(async () => {
      throw new Error('Inicialização local incompleta');
    }));
    fireEvent.change(screen.getByLabelText('E-mail'), { target: { value: 'op@loja.demo' } });
    fireEvent.change(screen.getByLabelText('Senha'), { target: { value: 'x' } });
    await act(async () => {
      fireEvent.submit(screen.getByRole('button', { name: 'Entrar' }));
    });
    expect((screen.getByRole('button', { name: 'Entrar' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('names the store in use and shows the root error', () => {
    render(<AccessScreen apiBaseUrl="" deviceId={DEVICE} native error="Falha no login" onLogin={vi.fn()} />);
    expect(screen.getByText('SQLite nativo')).toBeTruthy();
    expect(screen.getByText('Dispositivo 0123456789ab')).toBeTruthy();
    expect(screen.getByRole('alert').className).toBe('form-error');
    expect(screen.getByRole('alert').textContent).toBe('Falha no login');
  });
});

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

  it('shows the notice and the full device id', () => {
    renderSetup();
    expect(screen.getByRole('status').className).toBe('form-notice');
    expect(screen.getByText(`Identificador local: ${DEVICE}`)).toBeTruthy();
  });
});

describe('RecoveryScreen', () => {
  const counters = { pending: 1, failed: 2, deadLetter: 0 };
  const renderRecovery = (online = true, onReset = vi.fn(async () => {})) => {
    render(
      <RecoveryScreen
        terminalName="Caixa 01"
        deviceId={DEVICE}
        counters={counters}
        online={online}
        error=""
        onReset={onReset}
        onLogout={vi.fn()}
      />,
    );
    return {
      reason: screen.getByLabelText('Motivo') as HTMLInputElement,
      confirmation: screen.getByLabelText(/Para confirmar, digite/) as HTMLInputElement,
      button: () => screen.getByRole('button', { name: /Arquivar pendências e trocar cliente|Preparando…/ }) as HTMLButtonElement,
      onReset,
    };
  };

  it('states the terminal and the unsynced total', () => {
    renderRecovery();
    expect(document.querySelector('.recovery-lead')!.textContent).toBe(
      'O vínculo local com Caixa 01 não está mais disponível. Existem 3 operação(ões) locais que impedem a troca automática.',
    );
    expect(document.querySelector('.recovery-summary')!.textContent).toBe('1 pendentes2 falhas0 não processadas');
    expect(screen.getByText('RESETAR-ABC4F2').tagName).toBe('STRONG');
  });

  it('enables the reset only for a reason of 3+ characters and the code, and passes both as typed', async () => {
    const reset = deferred();
    const { reason, confirmation, button, onReset } = renderRecovery(true, vi.fn(() => reset.promise));
    expect(reason.value).toBe(DEFAULT_RESET_REASON);
    expect(button().disabled).toBe(true);
    fireEvent.change(confirmation, { target: { value: ' resetar-abc4f2 ' } });
    expect(button().disabled).toBe(false);
    fireEvent.change(reason, { target: { value: 'ab ' } });
    expect(button().disabled).toBe(true);
    fireEvent.change(reason, { target: { value: 'Troca' } });
    fireEvent.click(button());
    expect(onReset).toHaveBeenCalledWith('Troca', ' resetar-abc4f2 ');
    expect(button().textContent).toBe('Preparando…');
    expect(button().disabled).toBe(true);
    await act(async () => reset.resolve());
    expect(button().textContent).toBe('Arquivar pendências e trocar cliente');
  });

  it('offline: the button stays disabled and the screen says why', () => {
    const { confirmation, button } = renderRecovery(false);
    fireEvent.change(confirmation, { target: { value: 'RESETAR-ABC4F2' } });
    expect(button().disabled).toBe(true);
    expect(screen.getByText('Conecte este computador à internet para autorizar o reset.')).toBeTruthy();
  });
});
