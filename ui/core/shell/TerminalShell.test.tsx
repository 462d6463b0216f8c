import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserSimulator } from '../../bridge/simulator';
import type { BootstrapData } from '../../bridge/types';
import { TerminalShell, type TerminalShellProps } from './TerminalShell';
import type { WorkspaceInputs } from './workspaceSlot';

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
    onToggleFullscreen: vi.fn(),
    onOpenSettings: vi.fn(),
    onLogout: vi.fn(),
    ...change,
  };
}

describe('TerminalShell', () => {
  it.each([
    ['online, queue healthy', 'ONLINE', { pending: 2, failed: 0, deadLetter: 0 }, ['online', 'API online'], ['online', '2 pendente(s)']],
    ['checking counts as offline', 'CHECKING', { pending: 0, failed: 1, deadLetter: 0 }, ['checking', 'Modo offline'], ['offline', '0 pendente(s) · 1 com falha']],
    ['offline with dead letters', 'OFFLINE', { pending: 0, failed: 0, deadLetter: 3 }, ['offline', 'Modo offline'], ['offline', '0 pendente(s) · 3 em falha definitiva']],
    ['online, nothing pending but events refused for good', 'ONLINE', { pending: 0, failed: 2, deadLetter: 8 }, ['online', 'API online'], ['offline', '0 pendente(s) · 2 com falha · 8 em falha definitiva']],
    ['ERP reachable but the session refused', 'ONLINE', { pending: 4, failed: 0, deadLetter: 0 }, ['offline', 'Sessão expirada'], ['online', '4 pendente(s)'], true],
  ] as const)('status pills: %s', (_label, connectivity, counters, api, queue, ...expired: boolean[]) => {
    const sessionExpired = expired[0] ?? false;
    const { container } = render(<TerminalShell {...shellProps({ connectivity, counters, sessionExpired, onRenewSession: vi.fn() })} />);
    const pills = [...container.querySelectorAll('.terminal-header .status-pill')];
    expect(pills.map((pill) => [pill.classList[1], pill.querySelector('.status-long')!.textContent])).toEqual([api, queue]);
  });

  it.each([
    ['offline with one pending sale', 'OFFLINE', { pending: 1, failed: 0, deadLetter: 0 }, ['Offline', '1 pend.'], true, true, 'tone-warning'],
    ['online with pending sales: amber, never green', 'ONLINE', { pending: 3, failed: 0, deadLetter: 0 }, ['Online', '3 pend.'], false, true, 'tone-warning'],
    ['online with a failed event', 'ONLINE', { pending: 0, failed: 1, deadLetter: 0 }, ['Online', '0 pend. · 1 falha(s)'], false, true, 'tone-error'],
    ['online with dead letters and a pending sale', 'ONLINE', { pending: 1, failed: 0, deadLetter: 8 }, ['Online', '1 pend. · 8 falha(s)'], false, true, 'tone-error'],
    ['online, nothing waiting', 'ONLINE', { pending: 0, failed: 0, deadLetter: 0 }, ['Online', '0 pend.'], false, false, 'tone-success'],
  ] as const)('compact indicators and warning looks: %s', (_label, connectivity, counters, short, offlineShell, attention, tone) => {
    const { container } = render(<TerminalShell {...shellProps({ connectivity, counters })} />);
    const pills = [...container.querySelectorAll('.terminal-header .status-pill')];
    expect(pills.map((pill) => pill.querySelector('.status-short')!.textContent)).toEqual(short);
    expect(container.querySelector('.terminal-shell')!.classList.contains('connectivity-offline')).toBe(offlineShell);
    expect(pills[1].classList.contains('attention')).toBe(attention);
    expect([...pills[1].classList].filter((name) => name.startsWith('tone-'))).toEqual([tone]);
  });

  it('names context, operator and store; touch or keyboard mode from the configuration', () => {
    const { container, rerender } = render(<TerminalShell {...shellProps()} />);
    expect(container.querySelector('.terminal-shell')!.className).toBe('terminal-shell touch-mode');
    expect(container.querySelector('.terminal-context')!.textContent).toBe('Loja CentroCaixa 01');
    expect(container.querySelector('.operator-button')!.textContent).toBe('Ooperador');
    expect(container.querySelector('.terminal-footer')!.textContent).toBe(
      'Dispositivo abcdef012345Modo navegador simulado',
    );
    rerender(<TerminalShell {...shellProps({ record: record(false) })} />);
    expect(container.querySelector('.terminal-shell')!.className).toBe('terminal-shell keyboard-mode');
  });

  it('mounts the workspace it is handed only with its inputs (terminal ready)', () => {
    const Workspace = vi.fn(({ notice }: WorkspaceInputs) => <p className="fake-workspace">{notice}</p>);
    const { container, rerender } = render(<TerminalShell {...shellProps({ workspace: Workspace })} />);
    expect(container.querySelector('.fake-workspace')).toBeNull();
    const workspaceInputs = { notice: 'Olá' } as WorkspaceInputs;
    rerender(<TerminalShell {...shellProps({ workspace: Workspace, workspaceInputs })} />);
    expect(container.querySelector('.terminal-content .fake-workspace')!.textContent).toBe('Olá');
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

  it('a refused session is said plainly and the operator logs in again over the workspace, which stays mounted', async () => {
    const renew = vi.fn()
      .mockRejectedValueOnce(new Error('Credenciais inválidas'))
      .mockResolvedValueOnce(undefined);
    const Workspace = ({ notice }: WorkspaceInputs) => <p className="fake-workspace">{notice}</p>;
    const props = shellProps({
      sessionExpired: true, userEmail: 'op@loja.demo', onRenewSession: renew,
      workspace: Workspace, workspaceInputs: { notice: 'venda em andamento' } as WorkspaceInputs,
    });
    const { container, rerender } = render(<TerminalShell {...props} />);
    expect(screen.getByRole('alert', { name: 'Sessão expirada' }).textContent).toContain(
      'A sessão no ERP expirou. As vendas continuam no modo offline e as operações ficam guardadas na fila; '
        + 'entre novamente para voltar a sincronizar.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Entrar novamente' }));
    expect((screen.getByLabelText('E-mail') as HTMLInputElement).value).toBe('op@loja.demo');
    const password = screen.getByLabelText('Senha') as HTMLInputElement;
    fireEvent.change(password, { target: { value: 'errada' } });
    fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
    expect(await screen.findByText('Credenciais inválidas')).toBeTruthy();
    expect(password.value).toBe('');
    fireEvent.change(password, { target: { value: 'certa' } });
    fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
    await vi.waitFor(() => expect(renew).toHaveBeenCalledTimes(2));
    expect(renew.mock.calls).toEqual([['op@loja.demo', 'errada'], ['op@loja.demo', 'certa']]);
    expect(container.querySelector('.terminal-content .fake-workspace')!.textContent).toBe('venda em andamento');
    rerender(<TerminalShell {...props} sessionExpired={false} />);
    expect(screen.queryByRole('alert', { name: 'Sessão expirada' })).toBeNull();
    expect(container.querySelector('.terminal-content .fake-workspace')).not.toBeNull();
  });
});
