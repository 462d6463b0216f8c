// The device centre's own state while it is open: the draft configuration, the print queues read, the printer
// and TEF notices, one busy flag per flow and the reset box. It lives as long as the panel: closing the panel
// drops it, and the next open starts again from the configuration in force.
//
// The panel flows (queues, detection, test page, TEF test) run here against the draft; the root's actions
// (save, change of terminal, reprocess, reset, logout) are handed in and report their outcome to the root.
import type { StoredSyncEvent, SystemPrinterDetails, TerminalConfiguration } from '../../bridge/types';
import { failureMessage } from '../errors/failureMessage';
import type { QueueCounters } from '../sync/counters';
import { buildHardware, type HardwareSettings } from '../../devices/buildHardware';
import { listQueues, type QueueLister } from '../../devices/printer/queues';
import { SystemPrinter } from '../../devices/printer/SystemPrinter';
import type { CashDrawer, DeviceSet, ThermalPrinter } from '../../devices/types';
import type { DrawerOpening } from '../authorization/drawerOpening';
import {
  CHANGE_TERMINAL_CONFIRMATION,
  DETECTING_NOTICE,
  DETECTION_FAILURE,
  DRAWER_TEST_FAILURE,
  DRAWER_TESTING_NOTICE,
  SCALE_READ_FAILURE,
  SCALE_READING_NOTICE,
  PRINTER_NOT_READY,
  QUEUES_READ_FAILURE,
  TEF_CHECKING_NOTICE,
  TEF_TEST_FAILURE,
  TEST_NEEDS_SYSTEM_PRINTER,
  TEST_PAGE_FAILURE,
  TEST_PAGE_SENDING,
  canConfirmReset,
  changeTerminalButton,
  detectionOutcome,
  draftOf,
  drawerOpenedNotice,
  scaleReadNotice,
  noticesClearedBy,
  queuesNotice,
  reprocessButton,
  tefTestNotice,
  testPageDocument,
  testPageSentNotice,
  withSetting,
  type PanelNotice,
  type SettingsDraft,
} from './settingsRules';

/** The root's actions the panel triggers; each reports its own refusals and failures to the root. */
export interface SettingsActions {
  saveSettings(draft: SettingsDraft): Promise<void>;
  changeTerminal(): Promise<void>;
  /** Opens the drawer outside a sale: with the manager's authorisation, and logged. */
  openDrawer(drawer: CashDrawer): Promise<DrawerOpening>;
  /** The terminal's own exit (the window closes when nothing stops it). */
  closeApp(): Promise<void>;
  reprocessEvent(eventId: string): Promise<void>;
  resetAsNew(reason: string, confirmation: string): Promise<void>;
  logoutLocal(): Promise<void> | void;
  /** A blocking confirmation dialog. */
  confirm(message: string): boolean;
}

/** What the panel reads from the root while it is open. */
export interface SettingsInputs {
  deviceId: string;
  counters: QueueCounters;
  reprocessAllowed: boolean;
}

export interface SettingsPorts {
  listQueues: QueueLister;
  systemPrinter(name: string | null | undefined, widthMm: number): ThermalPrinter;
  buildHardware(settings: HardwareSettings): DeviceSet;
  now(): Date;
}

export const defaultSettingsPorts: SettingsPorts = {
  listQueues,
  systemPrinter: (name, widthMm) => new SystemPrinter(name, widthMm),
  buildHardware,
  now: () => new Date(),
};

export interface SettingsPanelState {
  draft: SettingsDraft;
  queues: SystemPrinterDetails[];
  printerNotice?: PanelNotice;
  tefNotice?: PanelNotice;
  drawerNotice?: PanelNotice;
  scaleNotice?: PanelNotice;
  /** Queues are being read ("Detectar e configurar" and "Atualizar filas" share it). */
  readingQueues: boolean;
  printing: boolean;
  testingTef: boolean;
  testingDrawer: boolean;
  readingScale: boolean;
  saving: boolean;
  changingTerminal: boolean;
  /** The event whose reprocessing is under way, if any. */
  reprocessing?: string;
  resetting: boolean;
  resetOpen: boolean;
  resetReason: string;
  resetConfirmation: string;
}

export class SettingsPanelStore {
  private current: SettingsPanelState;
  private readonly listeners = new Set<() => void>();
  private queueReads = 0;
  private opened = false;
  /** The root's view, refreshed by the panel on every render. */
  inputs: SettingsInputs;

  constructor(
    configuration: TerminalConfiguration,
    inputs: SettingsInputs,
    readonly actions: SettingsActions,
    private readonly ports: SettingsPorts = defaultSettingsPorts,
  ) {
    this.inputs = inputs;
    this.current = {
      draft: draftOf(configuration),
      queues: [],
      readingQueues: false,
      printing: false,
      testingTef: false,
      testingDrawer: false,
      readingScale: false,
      saving: false,
      changingTerminal: false,
      resetting: false,
      resetOpen: false,
      resetReason: '',
      resetConfirmation: '',
    };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getState = (): SettingsPanelState => this.current;

  get state(): SettingsPanelState {
    return this.current;
  }

  private set(changes: Partial<SettingsPanelState>): void {
    this.current = { ...this.current, ...changes };
    for (const listener of [...this.listeners]) listener();
  }

  /** Runs once per panel, however often the view mounts it: the queue list is read afresh at every open. */
  open(): void {
    if (this.opened) return;
    this.opened = true;
    void this.refreshPrinterQueues();
  }

  // Draft

  edit<K extends keyof SettingsDraft>(key: K, value: SettingsDraft[K]): void {
    const cleared = noticesClearedBy(key);
    this.set({
      draft: withSetting(this.current.draft, key, value),
      ...(cleared.printer ? { printerNotice: undefined } : {}),
      ...(cleared.tef ? { tefNotice: undefined } : {}),
      ...(cleared.drawer ? { drawerNotice: undefined } : {}),
      ...(cleared.scale ? { scaleNotice: undefined } : {}),
    });
  }

  // Printer flows

  private async readQueues(): Promise<SystemPrinterDetails[]> {
    this.queueReads += 1;
    this.set({ readingQueues: true });
    try {
      const queues = await this.ports.listQueues(true);
      this.set({ queues });
      return queues;
    } finally {
      this.queueReads -= 1;
      if (this.queueReads === 0) this.set({ readingQueues: false });
    }
  }

  async refreshPrinterQueues(): Promise<void> {
    try {
      this.set({ printerNotice: queuesNotice(await this.readQueues()) });
    } catch (error) {
      this.set({ printerNotice: { tone: 'error', text: failureMessage(error, QUEUES_READ_FAILURE) } });
    }
  }

  async detectPrinter(): Promise<void> {
    this.set({ printerNotice: { tone: 'info', text: DETECTING_NOTICE } });
    try {
      const queues = await this.readQueues();
      // Applied to the draft as it is now: the operator may have changed other fields meanwhile.
      const outcome = detectionOutcome(queues, this.current.draft);
      this.set({ printerNotice: outcome.notice, ...(outcome.draft ? { draft: outcome.draft } : {}) });
    } catch (error) {
      this.set({ printerNotice: { tone: 'error', text: failureMessage(error, DETECTION_FAILURE) } });
    }
  }

  /** Prints the test page on the draft's printer, so a queue can be tried before it is saved. */
  async printTestPage(): Promise<void> {
    const draft = this.current.draft;
    if (draft.printerMode !== 'SYSTEM') {
      this.set({ printerNotice: { tone: 'error', text: TEST_NEEDS_SYSTEM_PRINTER } });
      return;
    }
    this.set({ printing: true, printerNotice: { tone: 'info', text: TEST_PAGE_SENDING } });
    try {
      const printer = this.ports.systemPrinter(draft.printerName, draft.printerWidth ?? 80);
      const health = await printer.health();
      if (health.status !== 'READY') throw new Error(health.message || PRINTER_NOT_READY);
      await printer.print(testPageDocument(this.ports.now()));
      this.set({ printerNotice: testPageSentNotice(health.name) });
    } catch (error) {
      this.set({ printerNotice: { tone: 'error', text: failureMessage(error, TEST_PAGE_FAILURE) } });
    } finally {
      this.set({ printing: false });
    }
  }

  // TEF

  /** Asks the TEF of a device set built from the draft for its health; no payment is started. */
  async testTef(): Promise<void> {
    this.set({ testingTef: true, tefNotice: { tone: 'info', text: TEF_CHECKING_NOTICE } });
    try {
      const { tef } = this.ports.buildHardware(this.current.draft);
      try {
        this.set({ tefNotice: tefTestNotice(await tef.health()) });
      } finally {
        await tef.disconnect().catch(() => {});
      }
    } catch (error) {
      this.set({ tefNotice: { tone: 'error', text: failureMessage(error, TEF_TEST_FAILURE) } });
    } finally {
      this.set({ testingTef: false });
    }
  }

  // Drawer and scale

  /**
   * Opens the drawer the draft describes (so a pin or printer can be tried before saving), after the manager's
   * authorisation; a cancelled or refused authorisation leaves no notice (the refusal shows as the panel's message).
   */
  async testDrawer(): Promise<void> {
    if (this.current.testingDrawer) return;
    this.set({ testingDrawer: true, drawerNotice: { tone: 'info', text: DRAWER_TESTING_NOTICE } });
    try {
      const { cashDrawer } = this.ports.buildHardware(this.current.draft);
      const outcome = await this.actions.openDrawer(cashDrawer);
      if (outcome.status === 'FAILED') this.set({ drawerNotice: { tone: 'error', text: outcome.message } });
      else if (outcome.status === 'NOT_AUTHORIZED') this.set({ drawerNotice: undefined });
      else {
        const opened = drawerOpenedNotice(await cashDrawer.health());
        this.set({ drawerNotice: outcome.warning ? { tone: 'error', text: outcome.warning } : opened });
      }
    } catch (error) {
      this.set({ drawerNotice: { tone: 'error', text: failureMessage(error, DRAWER_TEST_FAILURE) } });
    } finally {
      this.set({ testingDrawer: false });
    }
  }

  /** Reads the weight once from the scale the draft describes. */
  async readScale(): Promise<void> {
    if (this.current.readingScale) return;
    this.set({ readingScale: true, scaleNotice: { tone: 'info', text: SCALE_READING_NOTICE } });
    try {
      const { scale } = this.ports.buildHardware(this.current.draft);
      this.set({ scaleNotice: scaleReadNotice(await scale.readWeight()) });
    } catch (error) {
      this.set({ scaleNotice: { tone: 'error', text: failureMessage(error, SCALE_READ_FAILURE) } });
    } finally {
      this.set({ readingScale: false });
    }
  }

  // Root actions

  async save(): Promise<void> {
    if (this.current.saving) return;
    this.set({ saving: true });
    try {
      await this.actions.saveSettings(this.current.draft);
    } finally {
      this.set({ saving: false });
    }
  }

  async changeTerminal(): Promise<void> {
    if (!changeTerminalButton(this.inputs.counters).enabled || this.current.changingTerminal) return;
    if (!this.actions.confirm(CHANGE_TERMINAL_CONFIRMATION)) return;
    this.set({ changingTerminal: true });
    try {
      await this.actions.changeTerminal();
    } finally {
      this.set({ changingTerminal: false });
    }
  }

  canReprocess(event: StoredSyncEvent): boolean {
    return this.current.reprocessing === undefined && reprocessButton(event, this.inputs.reprocessAllowed).enabled;
  }

  async reprocess(event: StoredSyncEvent): Promise<void> {
    if (!this.canReprocess(event)) return;
    this.set({ reprocessing: event.eventId });
    try {
      await this.actions.reprocessEvent(event.eventId);
    } finally {
      this.set({ reprocessing: undefined });
    }
  }

  closeApp(): Promise<void> {
    return this.actions.closeApp();
  }

  async logout(): Promise<void> {
    await this.actions.logoutLocal();
  }

  // Reset box

  openReset(): void {
    this.set({ resetOpen: true });
  }

  cancelReset(): void {
    this.set({ resetOpen: false, resetReason: '', resetConfirmation: '' });
  }

  typeResetReason(resetReason: string): void {
    this.set({ resetReason });
  }

  typeResetConfirmation(resetConfirmation: string): void {
    this.set({ resetConfirmation });
  }

  get canConfirmReset(): boolean {
    const s = this.current;
    return canConfirmReset({
      busy: s.resetting,
      reason: s.resetReason,
      confirmation: s.resetConfirmation,
      deviceId: this.inputs.deviceId,
    });
  }

  async confirmReset(): Promise<void> {
    if (!this.canConfirmReset) return;
    this.set({ resetting: true });
    try {
      await this.actions.resetAsNew(this.current.resetReason, this.current.resetConfirmation);
    } finally {
      this.set({ resetting: false });
    }
  }
}
