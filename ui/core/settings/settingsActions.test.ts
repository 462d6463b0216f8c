import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CentralApiClient } from '../api/CentralApiClient';
import { CentralApiError } from '../api/CentralApiError';
import { browserSimulator, readBrowserState } from '../../bridge/simulator';
import { authorizeManager, type PrivilegedAction } from '../authorization/managerAuthorization';
import type { BootstrapData, SyncEventInput, TerminalConfiguration } from '../../bridge/types';
import { KeyboardWedgeScanner } from '../../devices/KeyboardWedgeScanner';
import { createSimulatedDeviceSet, SimulatedCashDrawer } from '../../devices/simulated';
import type { DeviceSet } from '../../devices/types';
import { CLOSE_NEEDS_NATIVE_MESSAGE } from '../../bridge/commands';
import {
  openDrawerFromPanel,
  changeTerminal,
  closeApp,
  CLOSE_APP_NO_APPROVER,
  CLOSE_APP_NO_APPROVER_LOG,
  openDiagnostics,
  reprocessEvent,
  resetFromPanel,
  saveSettings,
  type SettingsRoot,
  type SettingsRootState,
} from './settingsActions';

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.__TAVRIN_IPC__;
});

const MANAGER = { terminalId: 't-1', permissions: ['sync.reprocess'], products: [] };

function fakeClient() {
  return {
    setBaseUrl: vi.fn(),
    authorizeSyncReprocess: vi.fn(async (_eventId: string) => {}),
  };
}

// The native PIN check's answers, as the store gives them: the manager for the right PIN, else its refusals.
const MANAGER_PIN = '24681357';
const LOCKED_PIN = '99999999';
const LOCKED_OUT = 'PIN bloqueado por 15 minutos após tentativas inválidas';
const WRONG_PIN = 'PIN inválido. Restam 4 tentativa(s)';
async function nativePinCheck(pin: string) {
  if (pin === MANAGER_PIN) return { id: 'mgr-1', name: 'Gerente Ana' };
  throw new Error(pin === LOCKED_PIN ? LOCKED_OUT : WRONG_PIN);
}

/** The PIN the next authorisation is answered with (undefined: the dialog is cancelled). */
let typedPin: string | undefined;
const askedFor: PrivilegedAction[] = [];
beforeEach(() => {
  typedPin = MANAGER_PIN;
  askedFor.length = 0;
});

/** A root over the simulator's record, with a fake client and a device set whose disconnects are seen. */
function fakeRoot(change: Partial<SettingsRootState> = {}) {
  const record: BootstrapData = browserSimulator.bootstrap();
  const devices: DeviceSet = createSimulatedDeviceSet();
  const disconnect = vi.spyOn(devices.barcodeScanner, 'disconnect');
  const client = fakeClient();
  let state: SettingsRootState = {
    record: { ...record, configuration: { ...record.configuration, terminalId: 't-1', terminalName: 'Caixa 01' } },
    client: client as unknown as CentralApiClient,
    devices,
    snapshot: MANAGER,
    connectivity: 'ONLINE',
    counters: { pending: 0, failed: 0, deadLetter: 0 },
    failures: [],
    logs: [],
    settingsOpen: true,
    error: '',
    notice: '',
    ...change,
  };
  const root: SettingsRoot & {
    loadOrganization: ReturnType<typeof vi.fn>; releaseTerminal: ReturnType<typeof vi.fn>; resetAsNew: ReturnType<typeof vi.fn>;
    leaveWorkspace: ReturnType<typeof vi.fn>;
  } = {
    state: () => state,
    set: (changes) => {
      state = { ...state, ...changes };
    },
    loadOrganization: vi.fn(async () => ({})),
    leaveWorkspace: vi.fn(async () => () => true),
    releaseTerminal: vi.fn(async () => {}),
    resetAsNew: vi.fn(async () => {}),
    log: async (level, category, message, context) => browserSimulator.appendLocalLog(level, category, message, context),
    authorize: (action, detail) => authorizeManager({
      pinCheckAvailable: () => true,
      askPin: async (asked) => {
        askedFor.push(asked);
        return typedPin;
      },
      verify: nativePinCheck,
      log: async (level, category, message, context) => browserSimulator.appendLocalLog(level, category, message, context),
    }, action, detail),
  };
  return { root, client, disconnect, get state() { return state; } };
}

let eventCount = 0;
/** One outbox event, settled in the simulator with `outcome` (none: left PENDING); answers its id. */
function storedEvent(outcome?: { status: string; conflictCode?: string; message?: string }): string {
  eventCount += 1;
  const eventId = `e-${eventCount}`;
  const event: SyncEventInput = {
    eventId, aggregateId: 'a', aggregateType: 'Sale', eventType: 'SALE_COMPLETED', payload: {},
    tenantId: 'tn', companyId: 'c', businessUnitId: 'bu', terminalId: 't-1', userId: 'u', deviceId: 'd',
    occurredAt: '2026-01-01T00:00:00.000Z', createdAt: '2026-01-01T00:00:00.000Z', idempotencyKey: `k-${eventCount}`,
  };
  browserSimulator.enqueueSyncEvent(event);
  if (outcome) browserSimulator.completeSyncEvent(eventId, outcome, null);
  return eventId;
}

const stored = (eventId: string) => readBrowserState().events.find((event) => event.eventId === eventId)!;

describe('saveSettings', () => {
  it('stores the whole draft and applies it: address, new devices, configuration in force, panel closed, logged', async () => {
    const fake = fakeRoot();
    const draft: TerminalConfiguration = {
      ...fake.state.record!.configuration, apiBaseUrl: 'http://novo.erp/api/', simulatorMode: false, printCopies: 0,
    };
    const before = fake.state.devices;
    await saveSettings(fake.root, draft);

    expect(readBrowserState().bootstrap.configuration).toEqual(draft);
    expect(fake.client.setBaseUrl).toHaveBeenCalledWith('http://novo.erp/api/');
    expect(fake.disconnect).toHaveBeenCalled();
    expect(fake.state.devices).not.toBe(before);
    expect(fake.state.devices.barcodeScanner).toBeInstanceOf(KeyboardWedgeScanner);
    expect(fake.state.record!.configuration).toEqual(draft);
    expect(fake.state).toMatchObject({ settingsOpen: false, notice: 'Configurações locais atualizadas.' });
    expect(readBrowserState().logs[0]).toMatchObject({ level: 'INFO', category: 'settings', message: 'Configurações locais atualizadas' });
  });

  describe('inside the host, with a Payer payment unsettled', () => {
    const attempt = { id: 'p-1', saleId: 's-1', scope: 'c:bu:t-1', endpoint: 'http://127.0.0.1:6060', amount: 10, paymentType: 'DEBIT', status: 'PENDING' };
    function host(saveAnswer: () => Promise<unknown> = async () => null) {
      const invoke = vi.fn(async (command: string) => {
        if (command === 'payer_unsettled') return attempt;
        if (command === 'save_terminal_configuration') return saveAnswer();
        return null;
      });
      window.__TAVRIN_IPC__ = { invoke };
      return invoke;
    }
    const commands = (invoke: ReturnType<typeof vi.fn>) => invoke.mock.calls.map(([command]) => command);

    it.each([
      ['the TEF endpoint', { tefEndpoint: 'http://127.0.0.1:7070' }],
      ['the API address', { apiBaseUrl: 'http://outro/api' }],
    ])('changing %s is refused before the store is asked, and the panel says why', async (_label, change) => {
      const invoke = host();
      const fake = fakeRoot();
      const inForce = fake.state.record!.configuration;
      await saveSettings(fake.root, { ...inForce, ...change });
      expect(commands(invoke)).toEqual(['payer_unsettled']);
      expect(fake.state.settingsMessage).toEqual({
        tone: 'error', text: 'Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador',
      });
      expect(fake.state).toMatchObject({ settingsOpen: true, notice: '' });
      expect(fake.state.record!.configuration).toBe(inForce);
      expect(fake.client.setBaseUrl).not.toHaveBeenCalled();
      expect(fake.disconnect).not.toHaveBeenCalled();
    });

    it('a change the payment does not depend on is saved', async () => {
      const invoke = host();
      const fake = fakeRoot();
      await saveSettings(fake.root, { ...fake.state.record!.configuration, printerWidth: 58, tefToken: 'novo' });
      expect(commands(invoke)).toContain('save_terminal_configuration');
      expect(commands(invoke)).not.toContain('payer_unsettled');
      expect(fake.state.settingsOpen).toBe(false);
    });

    it('a refusal of the store itself is shown in the panel and changes nothing', async () => {
      host(() => Promise.reject('SQLite: database is locked'));
      const fake = fakeRoot();
      const inForce = fake.state.record!.configuration;
      await saveSettings(fake.root, { ...inForce, printerWidth: 58 });
      expect(fake.state.settingsMessage).toEqual({ tone: 'error', text: 'SQLite: database is locked' });
      expect(fake.state.record!.configuration).toBe(inForce);
      expect(fake.state.settingsOpen).toBe(true);
    });
  });
});

describe('changeTerminal', () => {
  it('with an event still pending: refused in the root error and the panel, counters kept, nothing released', async () => {
    storedEvent();
    const fake = fakeRoot();
    await changeTerminal(fake.root);
    const text = 'Sincronize ou resolva todos os eventos pendentes antes de trocar empresa, unidade ou terminal.';
    expect(fake.state).toMatchObject({ error: text, settingsMessage: { tone: 'error', text }, counters: { pending: 1, failed: 0, deadLetter: 0 } });
    expect(fake.root.loadOrganization).not.toHaveBeenCalled();
    expect(fake.root.releaseTerminal).not.toHaveBeenCalled();
  });

  it('with an empty outbox: the workspace left, organisation read, then the terminal released with the notice', async () => {
    const fake = fakeRoot();
    await changeTerminal(fake.root);
    expect(fake.root.leaveWorkspace).toHaveBeenCalledWith('CHANGE_TERMINAL');
    expect(fake.root.loadOrganization).toHaveBeenCalled();
    expect(fake.root.releaseTerminal).toHaveBeenCalledWith(
      fake.state.record,
      'Configuração liberada. Selecione a empresa, a unidade e o terminal que serão usados neste dispositivo.',
    );
  });

  it('the workspace refusing to be left (a sale being paid, a card not recorded) releases nothing', async () => {
    const fake = fakeRoot();
    fake.root.leaveWorkspace.mockResolvedValueOnce(null);
    await changeTerminal(fake.root);
    expect(fake.root.loadOrganization).not.toHaveBeenCalled();
    expect(fake.root.releaseTerminal).not.toHaveBeenCalled();
  });

  it('a failure on the way (ERP unreachable, store refusal) is shown, not swallowed', async () => {
    const fake = fakeRoot();
    fake.root.releaseTerminal.mockRejectedValueOnce('Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador');
    await changeTerminal(fake.root);
    expect(fake.state.settingsMessage?.text).toBe('Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador');
  });
});

let panelDrawer = new SimulatedCashDrawer();

describe('what a cashier may not do alone needs the manager PIN', () => {
  type Attempt = { pin: string | undefined; granted: boolean; message: string };
  const attempts: [string, Attempt][] = [
    ['no PIN (dialog cancelled)', { pin: undefined, granted: false, message: '' }],
    ['a wrong PIN', { pin: '11112222', granted: false, message: WRONG_PIN }],
    ['the PIN while locked out', { pin: LOCKED_PIN, granted: false, message: LOCKED_OUT }],
    ['the manager PIN', { pin: MANAGER_PIN, granted: true, message: '' }],
  ];

  type Fake = ReturnType<typeof fakeRoot>;
  const actions: [string, PrivilegedAction, (fake: Fake) => Promise<void>, (fake: Fake) => boolean][] = [
    ['TEF set to simulated', 'DEVICE_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, tefMode: 'SIMULATED' }),
      () => readBrowserState().bootstrap.configuration.tefMode === 'SIMULATED'],
    ['printer mode changed', 'DEVICE_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, printerMode: 'DISABLED' }),
      () => readBrowserState().bootstrap.configuration.printerMode === 'DISABLED'],
    ['hardware simulators switched off', 'DEVICE_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, simulatorMode: false }),
      () => readBrowserState().bootstrap.configuration.simulatorMode === false],
    ['API address changed', 'DEVICE_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, apiBaseUrl: 'http://outro.erp/api' }),
      () => readBrowserState().bootstrap.configuration.apiBaseUrl === 'http://outro.erp/api'],
    ['drawer set to open by the printer', 'DEVICE_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, drawerMode: 'PRINTER', drawerPin: 5 }),
      () => readBrowserState().bootstrap.configuration.drawerPin === 5],
    ['scale moved to another port', 'DEVICE_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, scaleMode: 'SERIAL', scaleDevicePath: '/dev/ttyUSB1' }),
      () => readBrowserState().bootstrap.configuration.scaleDevicePath === '/dev/ttyUSB1'],
    ['scale labels read as weights', 'DEVICE_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, scaleLabelValueKind: 'WEIGHT', scaleLabelValueDecimals: 3 }),
      () => readBrowserState().bootstrap.configuration.scaleLabelValueKind === 'WEIGHT'],
    ['drawer test from the device centre', 'OPEN_DRAWER',
      async (fake) => {
        panelDrawer = new SimulatedCashDrawer();
        await openDrawerFromPanel(fake.root, panelDrawer);
      },
      () => panelDrawer.openCount === 1],
    ['supervisor list changed', 'SUPERVISOR_SETTINGS',
      (fake) => saveSettings(fake.root, { ...fake.state.record!.configuration, supervisorActions: ['WITHDRAWAL'] }),
      () => readBrowserState().bootstrap.configuration.supervisorActions?.[0] === 'WITHDRAWAL'],
    ['change of terminal', 'CHANGE_TERMINAL',
      (fake) => changeTerminal(fake.root),
      (fake) => fake.root.releaseTerminal.mock.calls.length === 1],
  ];

  describe.each(actions)('%s', (_label, action, perform, done) => {
    it.each(attempts)('%s', async (_attempt, { pin, granted, message }) => {
      typedPin = pin;
      const fake = fakeRoot();
      const inForce = fake.state.record!.configuration;
      await perform(fake);
      expect(askedFor).toEqual([action]);
      expect(done(fake)).toBe(granted);
      if (!granted) {
        expect(fake.state.record!.configuration).toBe(inForce);
        expect(fake.root.leaveWorkspace).not.toHaveBeenCalled();
        expect(fake.state.settingsMessage).toEqual(message ? { tone: 'error', text: message } : undefined);
      }
      const logs = readBrowserState().logs.filter((log) => log.category === 'authorization');
      expect(JSON.stringify(logs)).not.toContain(pin ?? '--');
      if (granted) {
        expect(logs).toHaveLength(1);
        expect(JSON.parse(logs[0].contextJson!)).toMatchObject({ action, managerId: 'mgr-1' });
      } else {
        expect(logs.map((log) => log.level)).toEqual(pin ? ['WARN'] : []);
      }
    });
  });

  it('a scale label layout that cannot describe a label is refused before the PIN, and nothing is saved', async () => {
    const fake = fakeRoot();
    const inForce = fake.state.record!.configuration;
    await saveSettings(fake.root, { ...inForce, scaleLabelCodeLength: 7, scaleLabelValueLength: 5 });
    expect(askedFor).toEqual([]);
    expect(fake.state.settingsMessage).toEqual({ tone: 'error', text: 'O código do produto e o valor juntos cabem em 11 dígitos da etiqueta.' });
    expect(fake.state.record!.configuration).toBe(inForce);
    expect(readBrowserState().bootstrap.configuration.scaleLabelCodeLength).toBeUndefined();
  });

  it('a save that changes nothing a manager guards asks for no PIN', async () => {
    const fake = fakeRoot();
    await saveSettings(fake.root, { ...fake.state.record!.configuration, printerWidth: 58, printCopies: 2, touchMode: false });
    expect(askedFor).toEqual([]);
    expect(readBrowserState().bootstrap.configuration.printerWidth).toBe(58);
  });
});

describe('openDiagnostics', () => {
  it('opens the panel and reads the logs and the failed events, newest first', async () => {
    browserSimulator.appendLocalLog('WARN', 'sync', 'Ciclo de sincronização não concluído');
    const older = storedEvent({ status: 'RETRY', message: 'Servidor indisponível' });
    const newer = storedEvent({ status: 'REJECTED', message: 'Produto inexistente' });
    const fake = fakeRoot({ settingsOpen: false, settingsMessage: { tone: 'error', text: 'antiga' } });
    await openDiagnostics(fake.root);
    expect(fake.state.settingsOpen).toBe(true);
    expect(fake.state.settingsMessage).toBeUndefined();
    expect(fake.state.failures.map((event) => event.eventId)).toEqual([newer, older]);
    expect(fake.state.logs.map((log) => log.message)).toEqual(['Ciclo de sincronização não concluído']);
  });

  it.each([
    ['the host\'s message', 'SQLite: disk I/O error', 'SQLite: disk I/O error'],
    ['the fixed text without one', '', 'Falha ao carregar diagnósticos'],
  ])('a failed read shows %s, with the panel open', async (_label, failure, text) => {
    window.__TAVRIN_IPC__ = { invoke: vi.fn(async (command: string) => (command === 'list_local_logs' ? Promise.reject(failure) : [])) };
    const fake = fakeRoot({ settingsOpen: false });
    await openDiagnostics(fake.root);
    expect(fake.state).toMatchObject({ settingsOpen: true, error: text, settingsMessage: { tone: 'error', text } });
  });
});

describe('reprocessEvent', () => {
  const refusals: [string, () => { eventId: string; change: Partial<SettingsRootState> }, string][] = [
    ['a profile without sync.reprocess', () => ({ eventId: storedEvent({ status: 'RETRY' }), change: { snapshot: { terminalId: 't-1', permissions: [] } } }), 'Seu perfil não permite reprocessar eventos de sincronização.'],
    ['no snapshot at all', () => ({ eventId: storedEvent({ status: 'RETRY' }), change: { snapshot: undefined } }), 'Seu perfil não permite reprocessar eventos de sincronização.'],
    ['offline', () => ({ eventId: storedEvent({ status: 'RETRY' }), change: { connectivity: 'OFFLINE' } }), 'O reprocessamento manual precisa ser autorizado pelo servidor.'],
    ['still checking the connection', () => ({ eventId: storedEvent({ status: 'RETRY' }), change: { connectivity: 'CHECKING' } }), 'O reprocessamento manual precisa ser autorizado pelo servidor.'],
  ];

  it.each(refusals)('%s: refused before asking the ERP, the event left as it was', async (_label, setUp, text) => {
    const { eventId, change } = setUp();
    const fake = fakeRoot(change);
    await reprocessEvent(fake.root, eventId);
    expect(fake.state).toMatchObject({ error: text, settingsMessage: { tone: 'error', text } });
    expect(fake.client.authorizeSyncReprocess).not.toHaveBeenCalled();
    expect(stored(eventId).status).toBe('FAILED');
  });

  it('a dead letter the ERP refused is not sent again, even with the permission', async () => {
    const eventId = storedEvent({ status: 'REJECTED', message: 'Produto inexistente' });
    const fake = fakeRoot();
    fake.root.set({ failures: [stored(eventId)] });
    await reprocessEvent(fake.root, eventId);
    expect(fake.state.settingsMessage?.text).toBe('Evento inválido preservado para diagnóstico');
    expect(fake.client.authorizeSyncReprocess).not.toHaveBeenCalled();
    expect(stored(eventId).status).toBe('DEAD_LETTER');
  });

  it.each([
    ['the ERP\'s message', new CentralApiError('Usuário sem permissão para reprocessar eventos', 403, '/sync/events/x/reprocess'), 'Usuário sem permissão para reprocessar eventos'],
    ['the fixed text without one', new Error(''), 'O servidor não autorizou o reprocessamento do evento.'],
  ])('refused by the ERP: the panel shows %s and the event stays failed', async (_label, failure, text) => {
    const eventId = storedEvent({ status: 'CONFLICT', conflictCode: 'OUT_OF_ORDER' });
    const fake = fakeRoot();
    fake.client.authorizeSyncReprocess.mockRejectedValueOnce(failure);
    await reprocessEvent(fake.root, eventId);
    expect(fake.client.authorizeSyncReprocess).toHaveBeenCalledWith(eventId);
    expect(fake.state.settingsMessage).toEqual({ tone: 'error', text });
    expect(stored(eventId)).toMatchObject({ status: 'FAILED', conflictCode: 'OUT_OF_ORDER' });
  });

  it.each([
    ['a failed event', { status: 'CONFLICT', conflictCode: 'OUT_OF_ORDER', message: 'fora de ordem' }],
    ['a dead letter that used up its attempts', { status: 'REJECTED', conflictCode: 'MAX_ATTEMPTS', message: 'Dead-letter após 10 tentativas: Fora do ar' }],
  ])('authorised: %s goes back to the queue, lists and counters read again', async (_label, outcome) => {
    const eventId = storedEvent(outcome);
    const other = storedEvent({ status: 'RETRY' });
    const fake = fakeRoot();
    fake.root.set({ failures: [stored(other), stored(eventId)] });
    await reprocessEvent(fake.root, eventId);
    expect(stored(eventId)).toMatchObject({ status: 'PENDING' });
    expect(stored(eventId).conflictCode ?? null).toBeNull();
    expect(fake.state.failures.map((event) => event.eventId)).toEqual([other]);
    expect(fake.state.counters).toEqual({ pending: 1, failed: 1, deadLetter: 0 });
    expect(fake.state.notice).toBe('Evento liberado para uma nova tentativa.');
    expect(fake.state.settingsMessage).toEqual({ tone: 'success', text: 'Evento liberado para uma nova tentativa.' });
  });
});

describe('reset from the panel', () => {
  it('a refusal that leaves the panel open is shown in it', async () => {
    const fake = fakeRoot();
    fake.root.resetAsNew.mockImplementationOnce(async () => {
      fake.root.set({ error: 'Conecte o PDV à internet para autorizar e auditar o reset do dispositivo.' });
    });
    await resetFromPanel(fake.root, 'Troca', 'RESETAR-X');
    expect(fake.root.resetAsNew).toHaveBeenCalledWith('Troca', 'RESETAR-X');
    expect(fake.state.settingsMessage).toEqual({
      tone: 'error', text: 'Conecte o PDV à internet para autorizar e auditar o reset do dispositivo.',
    });
  });
});

describe('closeApp: the terminal\'s own exit', () => {
  /** The desktop host as closeApp sees it: its window mode, and the closes it was asked for. */
  function desktopHost(mode: { kiosk: boolean; exitRequiresManager: boolean }, closeRefusal?: string, approvers = 1) {
    const calls: string[] = [];
    window.__TAVRIN_IPC__ = {
      invoke: async (command: string) => {
        calls.push(command);
        if (command === 'get_window_mode') return mode;
        if (command === 'count_pin_approvers') return { approvers };
        if (command === 'close_window') {
          if (closeRefusal) throw closeRefusal;
          return null;
        }
        throw `unexpected command ${command}`;
      },
    };
    return { closed: () => calls.includes('close_window') };
  }

  type Case = {
    what: string;
    managerRequired: boolean;
    pin?: string;
    leave: 'refused' | 'sale kept' | 'ok';
    closed: boolean;
    message?: string;
  };
  it.each<Case>([
    { what: 'nothing open, no manager configured: the window closes', managerRequired: false, leave: 'ok', closed: true },
    { what: 'the guards refuse (a payment being finalised)', managerRequired: false, leave: 'refused', closed: false },
    { what: 'the workspace keeps the sale the operator agreed to lose', managerRequired: false, leave: 'sale kept', closed: false },
    { what: 'manager configured, right PIN: the window closes', managerRequired: true, pin: MANAGER_PIN, leave: 'ok', closed: true },
    { what: 'manager configured, wrong PIN', managerRequired: true, pin: '11112222', leave: 'ok', closed: false, message: WRONG_PIN },
    { what: 'manager configured, PIN cancelled', managerRequired: true, pin: undefined, leave: 'ok', closed: false },
  ])('$what', async ({ managerRequired, pin, leave, closed, message }) => {
    typedPin = pin;
    const host = desktopHost({ kiosk: true, exitRequiresManager: managerRequired });
    const fake = fakeRoot();
    if (leave === 'refused') fake.root.leaveWorkspace.mockReturnValueOnce(null);
    if (leave === 'sale kept') fake.root.leaveWorkspace.mockReturnValueOnce(() => false);
    await closeApp(fake.root);
    expect(askedFor).toEqual(managerRequired ? ['CLOSE_APP'] : []);
    const granted = !managerRequired || pin === MANAGER_PIN;
    if (granted) expect(fake.root.leaveWorkspace).toHaveBeenCalledWith('CLOSE_APP');
    else expect(fake.root.leaveWorkspace).not.toHaveBeenCalled();
    expect(host.closed()).toBe(closed);
    expect(fake.state.settingsMessage).toEqual(message ? { tone: 'error', text: message } : undefined);
  });

  // No manager's PIN is known here (a new terminal, or an ERP without managers): asking one could only count
  // wrong attempts until the lock-out. The exit is refused with what to do, and the refusal is logged.
  it('manager configured but no manager\'s PIN on this terminal: refused with what to do, no PIN asked', async () => {
    const host = desktopHost({ kiosk: true, exitRequiresManager: true }, undefined, 0);
    const fake = fakeRoot();
    await closeApp(fake.root);
    expect(askedFor).toEqual([]);
    expect(fake.root.leaveWorkspace).not.toHaveBeenCalled();
    expect(host.closed()).toBe(false);
    expect(fake.state.settingsMessage).toEqual({ tone: 'error', text: CLOSE_APP_NO_APPROVER });
    expect(fake.state.error).toBe(CLOSE_APP_NO_APPROVER);
    expect(CLOSE_APP_NO_APPROVER).toContain('/etc/tavrin-pdv/tavrin-pdv.conf');
    expect((await browserSimulator.listLocalLogs(10)).map((log) => [log.level, log.category, log.message])).toContainEqual(
      ['WARN', 'authorization', CLOSE_APP_NO_APPROVER_LOG],
    );
  });

  it('a window that cannot be closed says so instead of doing nothing', async () => {
    desktopHost({ kiosk: false, exitRequiresManager: false }, 'A janela do PDV não está disponível neste modo');
    const fake = fakeRoot();
    await closeApp(fake.root);
    expect(fake.state.settingsMessage).toEqual({ tone: 'error', text: 'A janela do PDV não está disponível neste modo' });
  });

  it('in a browser tab there is no window to close: the operator is told', async () => {
    const fake = fakeRoot();
    await closeApp(fake.root);
    expect(fake.state.settingsMessage?.text).toBe(CLOSE_NEEDS_NATIVE_MESSAGE);
  });
});
