// What the root hands to the sale workspace it mounts in the shell's content area. The workspace lives in
// ui/workspace/ and is passed in by the entry point (ui/assets/main.tsx), so core never imports it.
import type { ComponentType } from 'react';
import type { CentralApiClient } from '../api/CentralApiClient';
import type { OfflineSnapshot } from '../api/types';
import type { BootstrapData, TerminalConfiguration } from '../../bridge/types';
import type { QueueCounters } from '../sync/counters';
import type { CloseGuard } from './closeGuard';
import type { DeviceHealth, DeviceSet } from '../../devices/types';

/** The last code the scanner read and a counter that grows by one per read (empty code and 0 at start). */
export interface BarcodeEvent {
  code: string;
  sequence: number;
}

export interface WorkspaceInputs {
  record: BootstrapData;
  api: CentralApiClient;
  terminalId: string;
  /** The configuration's company, else the snapshot's, else empty. */
  companyId: string;
  businessUnitId: string;
  barcodeEvent: BarcodeEvent;
  hardware: DeviceSet;
  deviceHealth: DeviceHealth[];
  sync: QueueCounters;
  online: boolean;
  offlineSnapshot?: OfflineSnapshot;
  offlineIdentity: { userId: string; deviceId: string };
  configuration: TerminalConfiguration;
  /** The update check's status, or "PREPARED" before it answered. */
  updateLabel: string;
  /** The shared notice (the root writes notices too) and its setter. */
  notice: string;
  onNotice(notice: string): void;
  /**
   * Registers what leaving the workspace now would lose (asked by every exit and by the host when the window
   * closes), and how to discard the open sale when the operator agrees; returns the removal.
   */
  registerCloseGuard(guard: CloseGuard): () => void;
  /**
   * An exit that starts inside the workspace (the till close) asks the root's one way out: refused while a
   * payment is being concluded or a card approval is unrecorded, the operator asked about an open sale. When
   * they agree, `discard` gives it up once the exit can no longer fail. `message` says why not (empty when the
   * operator chose to keep the sale).
   */
  requestExit(reason: 'TILL_CLOSE'): Promise<{ left: true; discard(): string | null } | { left: false; message: string }>;
  /** Runs a delivery cycle of the outbox now; false when sync is not running (offline, session refused). */
  syncNow(): Promise<boolean>;
  /**
   * A workspace call got no answer from the ERP (unreachable or timed out) while the terminal counted as online:
   * the terminal goes offline until the health probe finds the ERP again.
   */
  reportNoAnswer(): void;
}

export type WorkspaceView = ComponentType<WorkspaceInputs>;
