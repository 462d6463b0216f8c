import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_RESET_REASON, RecoveryScreen } from './RecoveryScreen';

afterEach(cleanup);

const DEVICE = '0123456789abcdef0123456789abc4f2';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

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
