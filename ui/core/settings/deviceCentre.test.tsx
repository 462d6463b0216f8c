// The device centre inside the application root: opened from the shell's header, closed by F2 and Escape,
// saving through the root, and the root's refusals shown in the panel.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../root/AppRoot';
import { browserSimulator, readBrowserState } from '../../bridge/simulator';

const ERP = 'http://erp.test/api';

/** A bound terminal with a saved session and a snapshot, and an ERP that cannot be reached: the shell opens offline. */
function seed(): void {
  const record = browserSimulator.bootstrap();
  browserSimulator.saveTerminalConfiguration({
    ...record.configuration,
    apiBaseUrl: ERP,
    touchMode: false,
    companyId: 'c-1', businessUnitId: 'bu-1', businessUnitName: 'Loja Centro', terminalId: 't-1', terminalName: 'Caixa 01',
  });
  browserSimulator.saveLocalSession({
    tenantId: 'tn-1', userId: 'u-1', email: 'gerente@loja.demo', userName: 'gerente',
    accessExpiresAt: '2099-01-01T00:00:00.000Z', lastOnlineAt: '2026-01-01T00:00:00.000Z',
  });
  browserSimulator.saveSyncSnapshot({ terminalId: 't-1', permissions: ['sync.reprocess'], products: [{}, {}, {}] });
  browserSimulator.appendLocalLog('WARN', 'sync', 'Ciclo de sincronização não concluído');
  browserSimulator.enqueueSyncEvent({
    eventId: 'e-1', aggregateId: 'a', aggregateType: 'Sale', eventType: 'SALE_COMPLETED', payload: {},
    tenantId: 'tn-1', companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-1', userId: 'u-1', deviceId: 'd',
    occurredAt: '2026-01-01T00:00:00.000Z', createdAt: '2026-01-01T00:00:00.000Z', idempotencyKey: 'k-1',
  });
  browserSimulator.completeSyncEvent('e-1', { status: 'REJECTED', conflictCode: 'MAX_ATTEMPTS', message: 'Dead-letter após 10 tentativas: ' });
}

beforeEach(() => {
  localStorage.clear();
  seed();
  vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function shell() {
  render(<AppRoot environment={{ healthIntervalMs: 60_000 }} />);
  await screen.findByText('Modo offline');
  return document.querySelector('.terminal-shell')!;
}

async function openFromHeader(name: RegExp | string = 'F2 · Dispositivos') {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
  return screen.findByRole('dialog', { name: 'Central de dispositivos' });
}

describe('device centre in the terminal shell', () => {
  it('the header buttons open it with fresh diagnostics; F2 and Escape close it', async () => {
    await shell();
    const panel = await openFromHeader();
    expect(panel.querySelector('.local-log strong')!.textContent).toBe('Ciclo de sincronização não concluído');
    expect(panel.querySelector('.sync-failure small')!.textContent).toBe('#1 · MAX_ATTEMPTS');
    expect(panel.querySelector('.log-view')!.textContent).toContain('3 produtos no catálogo offline');
    fireEvent.keyDown(window, { key: 'F2' });
    expect(screen.queryByRole('dialog')).toBeNull();

    await openFromHeader(/gerente/);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('nothing changes until "Salvar configurações"; then the shell follows the saved settings', async () => {
    const terminal = await shell();
    await openFromHeader();
    fireEvent.click(screen.getByLabelText('Interface touch'));
    fireEvent.change(screen.getByLabelText('Cópias'), { target: { value: '0' } });
    expect(terminal.className).toContain('keyboard-mode');
    expect(readBrowserState().bootstrap.configuration.touchMode).toBe(false);

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Salvar configurações' }));
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(terminal.className).toContain('touch-mode');
    expect(readBrowserState().bootstrap.configuration).toMatchObject({ touchMode: true, printCopies: 0 });
    expect(readBrowserState().logs[0]).toMatchObject({ category: 'settings', message: 'Configurações locais atualizadas' });

    // Reopened, the draft starts from the saved configuration.
    await openFromHeader();
    expect((screen.getByLabelText('Interface touch') as HTMLInputElement).checked).toBe(true);
  });

  it('a save the store refuses keeps the panel open, says why and changes nothing', async () => {
    const terminal = await shell();
    await openFromHeader();
    fireEvent.click(screen.getByLabelText('Interface touch'));
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('O armazenamento do navegador está cheio.');
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Salvar configurações' }));
    });
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(document.querySelector('.settings-message')!.textContent).toBe('O armazenamento do navegador está cheio.');
    expect(terminal.className).toContain('keyboard-mode');
  });

  it('a reprocess refused while offline is shown in the panel and leaves the event as it was', async () => {
    await shell();
    await openFromHeader();
    const button = screen.getByRole('button', { name: 'Reprocessar' }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    await act(async () => {
      fireEvent.click(button);
    });
    expect(document.querySelector('.settings-message')!.textContent).toBe(
      'O reprocessamento manual precisa ser autorizado pelo servidor.',
    );
    expect(readBrowserState().events[0].status).toBe('DEAD_LETTER');
  });
});
