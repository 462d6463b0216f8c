import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot, mountApp } from './AppRoot';
import { CLOSE_APP_NO_APPROVER } from '../settings/settingsActions';

beforeEach(() => {
  localStorage.clear();
  delete window.__TAVRIN_IPC__;
  // The health loop probes the configured ERP; here it is never reachable.
  vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 503 })));
});

afterEach(() => {
  cleanup();
  delete window.__TAVRIN_IPC__;
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const nativeRecord = {
  native: true,
  databasePath: '/home/op/.local/share/com.vexlor.pdv/vexlor-pdv.sqlite3',
  device: { deviceId: '0123456789abcdef0123456789abcdef', installationId: 'x', createdAt: '2026-01-01 00:00:00' },
  configuration: { apiBaseUrl: 'http://127.0.0.1:9/api', touchMode: true, autoFullscreen: false },
  session: null,
  sync: { pending: 0, failed: 0, deadLetter: 0, lastSyncedAt: null, lastAttemptAt: null },
};

describe('AppRoot', () => {
  it('shows the loading screen first, then the access screen on the simulator store', async () => {
    const { container } = render(<AppRoot />);
    expect(screen.getByRole('heading', { name: 'Preparando terminal' })).toBeTruthy();
    expect(screen.getByText('Abrindo banco local e verificando dispositivos…')).toBeTruthy();
    expect(container.querySelector('.loading-screen .loading-mark img')?.getAttribute('src')).toBe('/brand/tavrin-mark.png');

    expect(await screen.findByRole('heading', { name: 'Entrar no terminal' })).toBeTruthy();
    expect(screen.getByText('Simulador web')).toBeTruthy();
    const deviceId = JSON.parse(localStorage.getItem('vexlor-pdv-browser-state')!).bootstrap.device.deviceId as string;
    expect(screen.getByText(`Dispositivo ${deviceId.slice(0, 12)}`)).toBeTruthy();
    expect((screen.getByLabelText('API central') as HTMLInputElement).value).toBe('http://localhost:3001/api');
  });

  it('inside the host shows the native store from the bootstrap answer', async () => {
    const invoke = vi.fn(async (command: string) => {
      if (command === 'bootstrap') return nativeRecord;
      if (command === 'get_sync_status') return nativeRecord.sync;
      return null;
    });
    window.__TAVRIN_IPC__ = { invoke };
    render(<AppRoot />);
    expect(await screen.findByText('SQLite nativo')).toBeTruthy();
    expect(screen.getByText('Dispositivo 0123456789ab')).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith('bootstrap', {}, undefined);
    expect(invoke).toHaveBeenCalledWith('get_sync_snapshot', {}, undefined);
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ['a host failure (plain text) shows the host\'s message', 'SQLite: disk I/O error', 'SQLite: disk I/O error'],
    ['an error object shows its own message', new Error('Banco corrompido'), 'Banco corrompido'],
    ['a failure without text shows the fixed text', new Error(''), 'Falha ao iniciar banco local'],
  ])('keeps the loading screen when bootstrap fails: %s', async (_label, failure, shown) => {
    window.__TAVRIN_IPC__ = { invoke: vi.fn(() => Promise.reject(failure)) };
    render(<AppRoot />);
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(screen.queryByText('Abrindo banco local e verificando dispositivos…')).toBeNull();
    expect(document.querySelector('.access-shell')).toBeNull();
  });

  it('shows the start-up failure on the access screen when only the stored snapshot cannot be read', async () => {
    window.__TAVRIN_IPC__ = {
      invoke: vi.fn(async (command: string) => {
        if (command === 'bootstrap') return nativeRecord;
        if (command === 'get_sync_snapshot') throw 'SQLite: file is not a database';
        return nativeRecord.sync;
      }),
    };
    render(<AppRoot />);
    expect(await screen.findByRole('heading', { name: 'Entrar no terminal' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('SQLite: file is not a database');
  });
});

// A kiosk's window cannot be closed from outside, nor can one whose exit asks a manager's PIN, and the device
// centre's exit is only reached after login: the screens before the workspace carry the terminal's own exit. No sale can be open there; the manager's
// PIN is asked when the machine requires it, and refused with what to do when no manager's PIN is known.
describe('the kiosk\'s exit before the workspace', () => {
  function kioskHost(
    mode: { kiosk: boolean; exitRequiresManager: boolean },
    approvers: number,
    bootstrapFails = false,
    bootstrapHangs = false,
  ) {
    const calls: string[] = [];
    window.__TAVRIN_IPC__ = {
      invoke: vi.fn(async (command: string) => {
        calls.push(command);
        if (command === 'bootstrap') {
          if (bootstrapHangs) return new Promise(() => {});
          if (bootstrapFails) throw 'SQLite: disk I/O error';
          return nativeRecord;
        }
        if (command === 'get_window_mode') return mode;
        if (command === 'count_pin_approvers') return { approvers };
        if (command === 'get_sync_status') return nativeRecord.sync;
        return null;
      }),
    };
    return calls;
  }

  it('outside a kiosk the access screen has no exit of its own (the window closes as any other)', async () => {
    kioskHost({ kiosk: false, exitRequiresManager: false }, 1);
    render(<AppRoot />);
    expect(await screen.findByRole('heading', { name: 'Entrar no terminal' })).toBeTruthy();
    await act(async () => {});
    expect(screen.queryByRole('button', { name: 'Fechar o TAVRIN PDV' })).toBeNull();
  });

  it.each([
    { what: 'the access screen closes at once when no manager is required', bootstrapFails: false, manager: false, approvers: 0, closed: true, alert: null },
    { what: 'a failed start closes at once too', bootstrapFails: true, manager: false, approvers: 0, closed: true, alert: null },
    {
      what: 'a manager required and none known here: refused with what to do',
      bootstrapFails: false, manager: true, approvers: 0, closed: false, alert: CLOSE_APP_NO_APPROVER,
    },
  ])('$what', async ({ bootstrapFails, manager, approvers, closed, alert }) => {
    const calls = kioskHost({ kiosk: true, exitRequiresManager: manager }, approvers, bootstrapFails);
    render(<AppRoot />);
    const exit = await screen.findByRole('button', { name: 'Fechar o TAVRIN PDV' });
    await act(async () => fireEvent.click(exit));
    await vi.waitFor(() => expect(calls).toContain(closed ? 'close_window' : 'count_pin_approvers'));
    expect(calls.includes('close_window')).toBe(closed);
    expect(calls).not.toContain('verify_administrative_pin');
    if (alert) expect(await screen.findByText(alert)).toBeTruthy();
  });

  // Without a kiosk, the window's own close is refused when a manager must authorise the exit (the host points
  // to this button), so the button is drawn there too.
  it.each([
    { what: 'in a kiosk', kiosk: true },
    { what: 'outside a kiosk', kiosk: false },
  ])('a manager required and known, $what: the PIN is asked before the window closes', async ({ kiosk }) => {
    const calls = kioskHost({ kiosk, exitRequiresManager: true }, 1);
    render(<AppRoot />);
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'Fechar o TAVRIN PDV' })));
    expect(await screen.findByText('PIN administrativo de 8 dígitos')).toBeTruthy();
    expect(calls).not.toContain('close_window');
  });

  it('the loading screen has it too: a start still running can be left', async () => {
    const calls = kioskHost({ kiosk: true, exitRequiresManager: false }, 0, false, true);
    render(<AppRoot />);
    const exit = await screen.findByRole('button', { name: 'Fechar o TAVRIN PDV' });
    expect(screen.getByRole('heading', { name: 'Preparando terminal' })).toBeTruthy();
    await act(async () => fireEvent.click(exit));
    await vi.waitFor(() => expect(calls).toContain('close_window'));
  });
});

describe('mountApp', () => {
  it('fails without an element with id "root"', () => {
    expect(() => mountApp(document)).toThrow('Root element was not found');
  });

  it('draws the interface into #root', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    let root: ReturnType<typeof mountApp> | undefined;
    await act(async () => {
      root = mountApp(document);
    });
    expect(await screen.findByText('Simulador web')).toBeTruthy();
    act(() => root!.unmount());
  });

  it('an unreadable simulator state says so in pt-BR and clears it only after a confirmation', async () => {
    localStorage.setItem('vexlor-pdv-browser-state', '{quebrado');
    const confirm = vi.fn(() => false);
    const reload = vi.fn();
    render(<AppRoot environment={{ confirm, reload }} />);
    expect((await screen.findByRole('alert')).textContent)
      .toMatch(/^Os dados do modo navegador simulado \(vexlor-pdv-browser-state\) estão ilegíveis/);
    const clear = screen.getByRole('button', { name: 'Apagar dados do modo simulado' });
    fireEvent.click(clear);
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('vexlor-pdv-browser-state')).toBe('{quebrado');
    expect(reload).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    fireEvent.click(clear);
    expect(localStorage.getItem('vexlor-pdv-browser-state')).toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('a host start-up failure offers no simulator clearing', async () => {
    window.__TAVRIN_IPC__ = { invoke: vi.fn(() => Promise.reject('SQLite: disk I/O error')) };
    render(<AppRoot />);
    await screen.findByText('SQLite: disk I/O error');
    expect(screen.queryByRole('button', { name: 'Apagar dados do modo simulado' })).toBeNull();
  });
});
