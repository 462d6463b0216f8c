// The terminal's binding to a company, unit and terminal: activation on the setup screen, the check after a
// login or renewal (onlineEntry), giving the terminal up (the ERP removed it, or the operator changes it) and
// the reset as new. Giving up and the reset leave the workspace through the one way out (exits.ts) first.
import { withoutPinHashes } from '../../bridge/pinHashes';
import { CentralApiClient } from '../api/CentralApiClient';
import type { BusinessUnit, Company, OfflineSnapshot } from '../api/types';
import {
  bootstrap,
  checkTerminalReset,
  getSyncStatus,
  resetTerminalAsNew,
  saveSyncSnapshot,
  saveTerminalConfiguration,
} from '../../bridge/commands';
import type { BootstrapData, TerminalConfiguration } from '../../bridge/types';
import { failureMessage } from '../errors/failureMessage';
import { activationNotice, findActivationTarget } from '../setup/setupRules';
import { countersOf } from '../sync/counters';
import { terminalHardware } from '../authorization/homologation';
import { routeOnlineEntry, routeRelease, type ReleaseReason } from './boot';
import { RELEASE_DEFERRED_NOTICE, type ExitOutcome, type ExitReason } from './exits';
import { applyCentralPrinterProfile } from './printerProfile';
import type { RootCore } from './rootState';
import {
  RELEASE_BLOCKED_MESSAGE,
  isTerminalAssignedHere,
  terminalRemovedNotice,
  terminalUnavailableNotice,
  withoutTerminalBinding,
} from './terminalBinding';
import { APP_VERSION } from './updates';

export const INVALID_SELECTION_MESSAGE = 'Seleção organizacional inválida';
export const ACTIVATION_FAILURE_MESSAGE = 'Falha ao registrar terminal';
export const RESET_OFFLINE_MESSAGE = 'Conecte o PDV à internet para autorizar e auditar o reset do dispositivo.';
export const RESET_FAILURE_MESSAGE = 'Não foi possível resetar o terminal';

export class TerminalLifecycle {
  constructor(private readonly core: RootCore, private readonly leave: (reason: ExitReason) => Promise<ExitOutcome>) {}

  async loadOrganization(): Promise<{ companies: Company[]; businessUnits: BusinessUnit[] }> {
    const client = this.core.state().client;
    if (!client) return { companies: [], businessUnits: [] };
    const [companies, businessUnits] = await Promise.all([client.companies(), client.businessUnits()]);
    this.core.set({ companies, businessUnits });
    return { companies, businessUnits };
  }

  async saveSnapshotLocally(snapshot: OfflineSnapshot): Promise<void> {
    await saveSyncSnapshot(snapshot);
    this.core.lastSnapshotSave = this.core.env.now();
  }

  /** Applies the snapshot's central printer profile; a change is saved, rebuilds the devices and is logged. */
  applyCentralPrinterProfile(configuration: TerminalConfiguration, snapshot: OfflineSnapshot): Promise<TerminalConfiguration> {
    return applyCentralPrinterProfile(configuration, snapshot, {
      save: (next) => saveTerminalConfiguration(next),
      adopt: (next) => {
        const record = this.core.state().record;
        this.core.set({
          devices: terminalHardware(next),
          ...(record ? { record: { ...record, configuration: next } } : {}),
        });
      },
      log: (level, category, message, context) => this.core.log(level, category, message, context),
    });
  }

  /**
   * A snapshot the sync loop refreshed (and saved natively): kept as the offline snapshot, its printer profile
   * applied. The page keeps it as the native read gives it, the approvers without their PIN hashes.
   */
  async adoptSnapshot(snapshot: OfflineSnapshot): Promise<void> {
    this.core.set({ snapshot: withoutPinHashes(snapshot) });
    const configuration = this.core.state().record?.configuration;
    if (configuration) await this.applyCentralPrinterProfile(configuration, snapshot);
  }

  /**
   * Gives up the configured terminal: with unsynced events the root goes to recovery instead; else the binding
   * is removed and the operator picks another terminal on the setup screen (user and session are kept). While
   * the workspace holds a sale, a finalisation or an unrecorded card, the release waits (the notice says so);
   * the sync loop asks again on its next cycle.
   */
  async releaseTerminal(record: BootstrapData, notice: string): Promise<void> {
    const exit = await this.leave('TERMINAL_RELEASED');
    if (!exit.left || exit.discard() !== null) {
      // Nobody asked for this exit: the workspace's notice says it is coming, once per cycle at most.
      const notice = RELEASE_DEFERRED_NOTICE(record.configuration.terminalName || 'anterior');
      if (this.core.state().notice !== notice) this.core.set({ notice });
      return;
    }
    const counters = countersOf(await getSyncStatus());
    if (routeRelease(counters) === 'RECOVERY') {
      this.core.set({ error: RELEASE_BLOCKED_MESSAGE, counters, screen: 'RECOVERY' });
      await this.core.log('ERROR', 'device', 'Troca automática de terminal bloqueada por operações não sincronizadas', counters);
      return;
    }
    const configuration = withoutTerminalBinding(record.configuration);
    await saveTerminalConfiguration(configuration);
    this.core.set({
      record: { ...record, configuration, sync: { ...record.sync, ...counters } },
      counters,
      snapshot: undefined,
      settingsOpen: false,
      error: '',
      notice,
      screen: 'SETUP',
    });
    await this.core.log('WARN', 'device', 'Configuração de terminal removida', {
      previousTerminalId: record.configuration.terminalId ?? null,
      reason: notice,
    });
  }

  releaseFor(record: BootstrapData, reason: ReleaseReason): Promise<void> {
    const name = record.configuration.terminalName;
    return this.releaseTerminal(record, reason === 'REMOVED' ? terminalRemovedNotice(name) : terminalUnavailableNotice(name));
  }

  /** After a successful refresh or login: organisation, terminal check, snapshot; false when it released the terminal. */
  async onlineEntry(): Promise<boolean> {
    const { businessUnits } = await this.loadOrganization();
    this.core.connectivityStamp += 1;
    this.core.set({ connectivity: 'ONLINE', sessionExpired: false });
    const { record, client } = this.core.state();
    if (!record || !client) return false;
    const configuration = record.configuration;
    const route = routeOnlineEntry({
      terminalConfigured: Boolean(configuration.terminalId),
      assignedHere: isTerminalAssignedHere(configuration, businessUnits, record.device.deviceId),
    });
    if ('release' in route) {
      await this.releaseFor(record, route.release);
      return false;
    }
    if (configuration.terminalId) {
      const snapshot = await client.syncBootstrap(configuration.terminalId);
      await this.saveSnapshotLocally(snapshot);
      this.core.set({ snapshot: withoutPinHashes(snapshot) });
      await this.applyCentralPrinterProfile(configuration, snapshot);
    }
    this.core.set({ screen: route.screen });
    return true;
  }

  async activateTerminal(companyId: string, businessUnitId: string, terminalId: string): Promise<void> {
    const { client, record } = this.core.state();
    if (!client || !record) return;
    this.core.set({ error: '' });
    const s = this.core.state();
    const target = findActivationTarget(s.companies, s.businessUnits, { companyId, businessUnitId, terminalId });
    if (!target) {
      this.core.set({ error: INVALID_SELECTION_MESSAGE });
      return;
    }
    const { company, unit, terminal } = target;
    try {
      await client.selectContext(company.id, unit.id);
      await client.registerTerminal(terminal.id, APP_VERSION);
      const snapshot = await client.syncBootstrap(terminal.id);
      await this.saveSnapshotLocally(snapshot);

      const bound: TerminalConfiguration = {
        ...(this.core.state().record ?? record).configuration,
        companyId: company.id,
        companyName: company.name,
        businessUnitId: unit.id,
        businessUnitName: unit.name,
        terminalId: terminal.id,
        terminalName: terminal.name,
        configuredAt: new Date(this.core.env.now()).toISOString(),
      };
      const configuration = await this.applyCentralPrinterProfile(bound, snapshot);
      await saveTerminalConfiguration(configuration);
      const current = this.core.state().record ?? record;
      this.core.set({
        record: { ...current, configuration },
        // The device set carries the binding (the Payer client's scope is company:unit:terminal): rebuilt now,
        // or the first card charge after an activation would run with the old, empty scope.
        devices: terminalHardware(configuration),
        snapshot: withoutPinHashes(snapshot),
        notice: activationNotice(terminal.name, Array.isArray(snapshot.products) ? snapshot.products.length : 0),
        screen: 'WORKSPACE',
      });
      await this.core.log('INFO', 'device', 'Terminal vinculado ao dispositivo', {
        terminalId: terminal.id,
        deviceId: record.device.deviceId,
      });
    } catch (error) {
      this.core.set({ error: failureMessage(error, ACTIVATION_FAILURE_MESSAGE) });
    }
  }

  /**
   * Resets the device as new. Everything that can refuse locally is asked before the ERP authorises and audits
   * the reset (which also ends the ERP session): connectivity, what the store would refuse (an unsettled Payer
   * attempt, the reason, the confirmation), the manager's PIN, and the workspace's guards.
   */
  async resetAsNew(reason: string, confirmation: string): Promise<void> {
    const { client, record } = this.core.state();
    if (!client || !record) return;
    if (this.core.state().connectivity !== 'ONLINE') {
      this.core.set({ error: RESET_OFFLINE_MESSAGE });
      return;
    }
    this.core.set({ error: '' });
    try {
      await checkTerminalReset(reason, confirmation);
    } catch (error) {
      this.core.set({ error: failureMessage(error, RESET_FAILURE_MESSAGE) });
      return;
    }
    // The ERP authorises the reset for the operator's profile; the shop's manager authorises it here.
    const authorization = await this.core.authorize('RESET_TERMINAL', {
      terminalId: record.configuration.terminalId ?? null,
      reason,
    });
    if (!authorization.ok) {
      if (authorization.message) this.core.set({ error: authorization.message });
      return;
    }
    const exit = await this.leave('RESET');
    if (!exit.left) {
      if (exit.message) this.core.set({ error: exit.message });
      return;
    }
    try {
      const counters = countersOf(await getSyncStatus());
      await client.authorizeDeviceReset({
        previousTerminalId: record.configuration.terminalId ?? null,
        pending: counters.pending,
        failed: counters.failed,
        deadLetter: counters.deadLetter,
        reason,
      });
      // Authorised: the open sale the operator agreed to lose goes now, before the store is emptied.
      const refusal = exit.discard();
      if (refusal) throw new Error(refusal);
      await client.logout().catch(() => {});
      const result = await resetTerminalAsNew(reason, confirmation);
      const fresh = await bootstrap();
      this.core.lastSnapshotSave = 0;
      this.core.set({
        record: fresh,
        client: new CentralApiClient(fresh.configuration.apiBaseUrl, fresh.device),
        user: undefined,
        snapshot: undefined,
        counters: countersOf(fresh.sync),
        failures: [],
        settingsOpen: false,
        notice: '',
        error: '',
        screen: 'LOGIN',
      });
      this.core.env.alert(
        `Dispositivo resetado com segurança. ${result.eventsArchived} operação(ões) foram preservadas no arquivo local `
          + `${result.archiveId}. Entre novamente para selecionar o terminal.`,
      );
    } catch (error) {
      const message = failureMessage(error, RESET_FAILURE_MESSAGE);
      this.core.set({ error: message });
      await this.core.log('ERROR', 'device', 'Falha ao resetar terminal como novo', { message });
    }
  }
}
