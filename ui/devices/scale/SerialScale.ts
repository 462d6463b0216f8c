// The scale on a serial (or USB-serial) port, read by the host: every reading opens the port, asks once and closes
// it. Readings of one member never overlap, so a health check and a weighing do not share the port.
import { readScaleWeight } from '../../bridge/commands';
import type { ScaleWeight } from '../../bridge/types';
import type { DeviceHealth, Scale, WeightReading } from '../types';

export interface SerialScalePorts {
  readScaleWeight: (devicePath: string, baudRate: number) => Promise<ScaleWeight>;
}

export const SERIAL_SCALE_NAME = 'Balança serial';
export const SCALE_DEFAULT_BAUD = 9600;
export const SCALE_BAUD_RATES: readonly number[] = [2400, 4800, 9600, 19200];
export const SCALE_NEEDS_PORT = 'Informe a porta serial da balança';

// What the host answers when the scale itself answered, only without a weight to sell by.
export const SCALE_UNSTABLE = 'Peso instável';
export const SCALE_NO_ANSWER = 'Balança não respondeu';
const SCALE_ANSWERED = [SCALE_UNSTABLE, 'Peso acima da capacidade da balança', 'Peso negativo na balança'];

// The host gives up on a reading after 1.5 s, and a reading that follows an abandoned one first waits out that
// one's late answer (another 1.5 s); one that has not answered a few seconds past that never will.
export const SCALE_READING_BACKSTOP_MS = 6_000;

function reasonOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

export class SerialScale implements Scale {
  private last: Promise<unknown> = Promise.resolve();

  constructor(
    readonly devicePath: string | null | undefined,
    readonly baudRate: number = SCALE_DEFAULT_BAUD,
    private readonly ports: SerialScalePorts = { readScaleWeight },
  ) {}

  private get path(): string | null {
    return this.devicePath && this.devicePath.trim() ? this.devicePath.trim() : null;
  }

  /** Set up with a port: the weight comes from the scale (without one, the operator types it). */
  get real(): boolean {
    return this.path !== null;
  }

  /** A stable weight, or a rejection with the operator's message ("Peso instável", "Balança não respondeu" …). */
  readWeight(): Promise<WeightReading> {
    const reading = this.last.catch(() => {}).then(async () => {
      const path = this.path;
      if (path === null) throw new Error(SCALE_NEEDS_PORT);
      // The host refuses with its words as a plain string: callers get an Error that carries them.
      const asked = this.ports.readScaleWeight(path, this.baudRate).catch((error: unknown) => {
        throw error instanceof Error ? error : new Error(reasonOf(error) || SCALE_NO_ANSWER);
      });
      // A host that never answers (a command stuck on the port) must not hold the sale or the health loop.
      let timer: ReturnType<typeof setTimeout> | undefined;
      const backstop = new Promise<never>((_resolve, reject) => {
        timer = setTimeout(() => reject(new Error(SCALE_NO_ANSWER)), SCALE_READING_BACKSTOP_MS);
      });
      const weight = await Promise.race([asked, backstop]).finally(() => clearTimeout(timer));
      return { value: weight.value, unit: weight.unit, stable: weight.stable, grams: weight.grams };
    });
    this.last = reading;
    return reading;
  }

  /** Reads once: ready when the scale answered (even without a stable weight); never rejects. */
  async health(): Promise<DeviceHealth> {
    const base = { kind: 'SCALE', name: SERIAL_SCALE_NAME } as const;
    const path = this.path;
    if (path === null) return { ...base, status: 'NOT_CONFIGURED', message: SCALE_NEEDS_PORT };
    const where = `${path} · ${this.baudRate} bps`;
    try {
      await this.readWeight();
      return { ...base, status: 'READY', message: where };
    } catch (error) {
      const reason = reasonOf(error) || SCALE_NO_ANSWER;
      const answered = SCALE_ANSWERED.some((text) => reason.startsWith(text));
      return { ...base, status: answered ? 'READY' : 'ERROR', message: `${where} · ${reason}` };
    }
  }

  async disconnect(): Promise<void> {}
}
