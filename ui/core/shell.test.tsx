import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserSimulator, readBrowserState } from './bridge/simulator';
import type { BootstrapData } from './bridge/types';
import { ErrorBoundary, returnToLogin } from './ErrorBoundary';
import { TerminalShell, type TerminalShellProps } from './TerminalShell';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const record = (touchMode: boolean): BootstrapData => ({
  native: false,
  databasePath: 'Armazenamento simulado do navegador',
  device: { deviceId: 'abcdef0123456789abcdef0123456789', installationId: 'i', createdAt: '2026-01-01T00:00:00Z' },
  configuration: {
    ...browserSimulator.bootstrap().configuration,
    touchMode,
    businessUnitId: 'bu-1', businessUnitName: 'Loja Centro', terminalId: 't-1', terminalName: 'Caixa 01',
  },
  sync: { pending: 0, failed: 0, deadLetter: 0 },
});

function shellProps(change: Partial<TerminalShellProps> = {}): TerminalShellProps {
  return {
    record: record(true),
    userName: 'operador',
    connectivity: 'ONLINE',
    counters: { pending: 2, failed: 0, deadLetter: 0 },
    workspaceReady: true,
    notice: '',
    onNotice: vi.fn(),
    onToggleFullscreen: vi.fn(),
    onOpenSettings: vi.fn(),
    onLogout: vi.fn(),
    ...change,
  };
}

describe('TerminalShell', () => {
  it.each([
    ['online, queue healthy', 'ONLINE', { pending: 2, failed: 0, deadLetter: 0 }, ['online', 'API online'], ['online', '2 pendente(s)']],
    ['checking counts as offline', 'CHECKING', { pending: 0, failed: 1, deadLetter: 0 }, ['checking', 'Modo offline'], ['offline', '0 pendente(s)']],
    ['offline with dead letters', 'OFFLINE', { pending: 0, failed: 0, deadLetter: 3 }, ['offline', 'Modo offline'], ['offline', '0 pendente(s)']],
  ] as const)('status pills: %s', (_label, connectivity, counters, api, queue) => {
    const { container } = render(<TerminalShell {...shellProps({ connectivity, counters })} />);
    const pills = [...container.querySelectorAll('.terminal-header .status-pill')];
    expect(pills.map((pill) => [pill.classList[1], pill.textContent])).toEqual([api, queue]);
  });

  it('names context, operator and store; touch or keyboard mode from the configuration', () => {
    const { container, rerender } = render(<TerminalShell {...shellProps()} />);
    expect(container.querySelector('.terminal-shell')!.className).toBe('terminal-shell touch-mode');
    expect(container.querySelector('.terminal-context')!.textContent).toBe('Loja CentroCaixa 01');
    expect(container.querySelector('.operator-button')!.textContent).toBe('Ooperador');
    expect(container.querySelector('.terminal-footer')!.textContent).toBe(
      'Dispositivo abcdef012345Modo navegador simuladoBanco: Armazenamento simulado do navegador',
    );
    rerender(<TerminalShell {...shellProps({ record: record(false) })} />);
    expect(container.querySelector('.terminal-shell')!.className).toBe('terminal-shell keyboard-mode');
  });

  it('shows no sale workspace until the terminal is ready, and never a selling control', () => {
    const { container, rerender } = render(<TerminalShell {...shellProps({ workspaceReady: false })} />);
    expect(container.querySelector('.workspace-pending')).toBeNull();
    rerender(<TerminalShell {...shellProps()} />);
    expect(screen.getByText('A área de vendas ainda não está disponível nesta versão do PDV.')).toBeTruthy();
    expect(container.querySelector('#pos-search')).toBeNull();
  });

  it('clears the notice 3 s after it appears', () => {
    vi.useFakeTimers();
    const onNotice = vi.fn();
    render(<TerminalShell {...shellProps({ notice: 'Caixa 01 ativado.', onNotice })} />);
    expect(screen.getByRole('status').textContent).toBe('Caixa 01 ativado.');
    act(() => vi.advanceTimersByTime(2_999));
    expect(onNotice).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onNotice).toHaveBeenCalledWith('');
  });

  it('header buttons reach their actions', () => {
    const props = shellProps();
    render(<TerminalShell {...props} />);
    fireEvent.click(screen.getByRole('button', { name: 'F11 · Tela cheia' }));
    fireEvent.click(screen.getByRole('button', { name: 'F2 · Dispositivos' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sair' }));
    expect([props.onToggleFullscreen, props.onOpenSettings, props.onLogout].map((fn) => vi.mocked(fn).mock.calls.length))
      .toEqual([1, 1, 1]);
  });
});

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
