import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccessScreen } from './AccessScreen';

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

  it.each([
    ['refused by the ERP', async () => {}],
    ['refused before it could start', async () => {
      throw new Error('Inicialização local incompleta');
    }],
  ])('a login %s empties the password and puts the cursor in it, keeping the e-mail', async (_, refusal) => {
    renderAccess(vi.fn(refusal));
    const email = screen.getByLabelText('E-mail') as HTMLInputElement;
    const password = screen.getByLabelText('Senha') as HTMLInputElement;
    fireEvent.change(email, { target: { value: 'op@loja.demo' } });
    fireEvent.change(password, { target: { value: 'senha-errada' } });
    await act(async () => {
      fireEvent.submit(screen.getByRole('button', { name: 'Entrar' }));
    });
    expect(password.value).toBe('');
    expect(document.activeElement).toBe(password);
    expect(email.value).toBe('op@loja.demo');
  });

  it('names the store in use and shows the root error', () => {
    render(<AccessScreen apiBaseUrl="" deviceId={DEVICE} native error="Falha no login" onLogin={vi.fn()} />);
    expect(screen.getByText('SQLite nativo')).toBeTruthy();
    expect(screen.getByText('Dispositivo 0123456789ab')).toBeTruthy();
    expect(screen.getByRole('alert').className).toBe('form-error');
    expect(screen.getByRole('alert').textContent).toBe('Falha no login');
  });
});
