import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserSimulator, readBrowserState } from '../../bridge/simulator';
import { ErrorBoundary, returnToLogin } from './ErrorBoundary';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('ErrorBoundary', () => {
  function Exploding() {
    const [boom, setBoom] = useState(false);
    if (boom) throw new Error('Quebrou ao desenhar');
    return <button type="button" onClick={() => setBoom(true)}>quebrar</button>;
  }

  it('replaces the interface with the recovery screen and logs the failure once', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<ErrorBoundary><Exploding /></ErrorBoundary>);
    fireEvent.click(screen.getByRole('button', { name: 'quebrar' }));
    expect(screen.getByRole('heading', { name: 'O PDV encontrou um problema.' })).toBeTruthy();
    expect(document.querySelector('.fatal-error-mark')!.textContent).toBe('!');
    expect(screen.getByRole('button', { name: 'Recarregar aplicativo' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Voltar ao login' }).className).toBe('secondary');
    expect(document.querySelector('.fatal-error-reference')!.textContent)
      .toMatch(/^Referência \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z · Quebrou ao desenhar$/);
    await vi.waitFor(() => expect(readBrowserState().logs).toHaveLength(1));
    const [log] = readBrowserState().logs;
    expect(log).toMatchObject({ level: 'ERROR', category: 'renderer', message: 'Falha inesperada na interface do PDV' });
    const context = JSON.parse(log.contextJson!);
    expect(context.message).toBe('Quebrou ao desenhar');
    expect(context.componentStack).toContain('Exploding');
    vi.mocked(console.error).mockRestore();
  });

  it('"Voltar ao login" clears the saved session before reloading, even when clearing fails', async () => {
    browserSimulator.saveLocalSession({
      tenantId: 't', userId: 'u', email: 'e', userName: 'n', accessExpiresAt: '2099-01-01T00:00:00Z',
    });
    const reload = vi.fn(() => expect(readBrowserState().bootstrap.session).toBeUndefined());
    await returnToLogin(reload);
    expect(reload).toHaveBeenCalledTimes(1);

    localStorage.setItem('vexlor-pdv-browser-state', '{ilegível');
    const reloadAnyway = vi.fn();
    await returnToLogin(reloadAnyway);
    expect(reloadAnyway).toHaveBeenCalledTimes(1);
  });
});
