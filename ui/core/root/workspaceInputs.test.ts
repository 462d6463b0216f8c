import { describe, expect, it, vi } from 'vitest';
import { CentralApiClient } from '../api/CentralApiClient';
import type { OfflineSnapshot } from '../api/types';
import { browserSimulator } from '../../bridge/simulator';
import { createSimulatedDeviceSet } from '../../devices/simulated';
import { workspaceInputsOf, type RootState } from './RootController';

function rootState(configuration: Record<string, unknown>, change: Partial<RootState> = {}): RootState {
  const bootstrap = browserSimulator.bootstrap();
  return {
    screen: 'WORKSPACE',
    record: { ...bootstrap, configuration: { ...bootstrap.configuration, ...configuration } },
    companies: [],
    businessUnits: [],
    connectivity: 'ONLINE',
    sessionExpired: false,
    counters: { pending: 1, failed: 0, deadLetter: 0 },
    devices: createSimulatedDeviceSet(),
    deviceHealth: [],
    barcode: { code: '789', sequence: 4 },
    notice: 'aviso',
    error: '',
    settingsOpen: false,
    failures: [],
    logs: [],
    syncMetrics: { running: false, sent: 0, applied: 0, failed: 0 },
    fullscreen: true,
    simulatorStateUnreadable: false,
    client: new CentralApiClient('http://erp.local/api', bootstrap.device),
    ...change,
  };
}

describe('what the root hands to the workspace', () => {
  it.each<[string, Record<string, unknown>, Partial<RootState>, boolean]>([
    ['terminal and unit configured, client present', { terminalId: 't-1', businessUnitId: 'bu-1' }, {}, true],
    ['no business unit', { terminalId: 't-1', businessUnitId: null }, {}, false],
    ['no terminal', { terminalId: null, businessUnitId: 'bu-1' }, {}, false],
    ['no client (start-up broke off)', { terminalId: 't-1', businessUnitId: 'bu-1' }, { client: undefined }, false],
  ])('%s → mounted: %s', (_label, configuration, change, mounted) => {
    expect(workspaceInputsOf(rootState(configuration, change)) !== undefined).toBe(mounted);
  });

  it.each<[string, string | null, string | undefined, string]>([
    ['the configuration\'s company first', 'c-conf', 'c-snap', 'c-conf'],
    ['else the snapshot\'s', null, 'c-snap', 'c-snap'],
    ['else empty', null, undefined, ''],
  ])('company: %s', (_label, configured, fromSnapshot, companyId) => {
    const snapshot = fromSnapshot ? ({ terminalId: 't-1', companyId: fromSnapshot } as OfflineSnapshot) : undefined;
    const inputs = workspaceInputsOf(
      rootState({ terminalId: 't-1', businessUnitId: 'bu-1', companyId: configured }, { snapshot }),
    );
    expect(inputs?.companyId).toBe(companyId);
  });

  it('carries the connectivity, the identity, the scanner event and the update label', () => {
    const state = rootState(
      { terminalId: 't-1', businessUnitId: 'bu-1' },
      { connectivity: 'CHECKING', user: { id: 'u-7', email: 'a@b', name: 'Ana' } },
    );
    const inputs = workspaceInputsOf(state)!;
    expect(inputs).toMatchObject({
      online: false,
      offlineIdentity: { userId: 'u-7', deviceId: state.record!.device.deviceId },
      barcodeEvent: { code: '789', sequence: 4 },
      sync: { pending: 1, failed: 0, deadLetter: 0 },
      updateLabel: 'PREPARED',
      notice: 'aviso',
    });
    const checked = workspaceInputsOf({ ...state, updateStatus: { channel: 'stable', status: 'PREPARED', currentVersion: '1', message: '' }, user: undefined })!;
    expect(checked.offlineIdentity.userId).toBe('');
  });

  it.each<[string, Partial<RootState>, boolean]>([
    ['online with a session', {}, true],
    ['online, the session refused by the ERP', { sessionExpired: true }, false],
    ['offline', { connectivity: 'OFFLINE' }, false],
  ])('the workspace works online only when the ERP answers and accepts the session: %s', (_label, change, online) => {
    expect(workspaceInputsOf(rootState({ terminalId: 't-1', businessUnitId: 'bu-1' }, change))?.online).toBe(online);
  });
});
