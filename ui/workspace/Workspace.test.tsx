import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserSimulator } from '../core/bridge/simulator';
import type { BootstrapData } from '../core/bridge/types';
import { TerminalShell } from '../core/shell/TerminalShell';
import { Workspace } from './Workspace';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const record: BootstrapData = {
  native: false,
  databasePath: 'Armazenamento simulado do navegador',
  device: { deviceId: 'abcdef0123456789abcdef0123456789', installationId: 'i', createdAt: '2026-01-01T00:00:00Z' },
  configuration: {
    ...browserSimulator.bootstrap().configuration,
    businessUnitId: 'bu-1', businessUnitName: 'Loja Centro', terminalId: 't-1', terminalName: 'Caixa 01',
  },
  sync: { pending: 0, failed: 0, deadLetter: 0 },
};

function renderShell(workspaceReady: boolean, notice = '', onNotice = vi.fn()) {
  return render(
    <TerminalShell
      record={record}
      userName="operador"
      connectivity="ONLINE"
      counters={{ pending: 0, failed: 0, deadLetter: 0 }}
      workspaceReady={workspaceReady}
      workspace={Workspace}
      notice={notice}
      onNotice={onNotice}
      onToggleFullscreen={vi.fn()}
      onOpenSettings={vi.fn()}
      onLogout={vi.fn()}
    />,
  );
}

describe('workspace frame in the shell', () => {
  it('shows no sale workspace until the terminal is ready, and never a selling control', () => {
    const { container, unmount } = renderShell(false);
    expect(container.querySelector('.workspace-pending')).toBeNull();
    unmount();
    const ready = renderShell(true);
    expect(screen.getByText('A área de vendas ainda não está disponível nesta versão do PDV.')).toBeTruthy();
    expect(ready.container.querySelector('.workspace-pending h1')!.textContent).toBe('Loja Centro');
    expect(ready.container.querySelector('#pos-search')).toBeNull();
  });

  it('clears the notice 3 s after it appears', () => {
    vi.useFakeTimers();
    const onNotice = vi.fn();
    renderShell(true, 'Caixa 01 ativado.', onNotice);
    expect(screen.getByRole('status').textContent).toBe('Caixa 01 ativado.');
    act(() => vi.advanceTimersByTime(2_999));
    expect(onNotice).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onNotice).toHaveBeenCalledWith('');
  });
});
