// A USB/HID barcode scanner in keyboard-wedge mode types the code as a burst of fast keystrokes followed by
// Enter or Tab. This member tells such bursts from human typing by timing alone and hands the code to its
// listeners; typed characters still reach the focused element, only the terminating key of a code is eaten.
// It hears nothing while no listener is registered (the root registers one only while the sale workspace is
// shown), and never key presses aimed at a password field or at a text field other than the one marked for
// scanner reads (see wedgeTarget.ts): there the operator types, and Enter and Tab keep their meaning.
import { codeForm } from './codeForm';
import { SCAN_FIELD_ATTRIBUTE, SCAN_FIELD_UNDO, wedgeHearsKeysOf } from './wedgeTarget';
import type { BarcodeListener, BarcodeScanner, DeviceHealth } from './types';

/** Keys further apart than this start a new burst. */
export const WEDGE_BURST_GAP_MS = 120;
/** A burst shorter than this is human typing, even when it ends with Enter or Tab. */
export const WEDGE_MIN_CODE_LENGTH = 4;

export interface KeyboardWedgeScannerOptions {
  /** Where key presses are heard; the page's window by default. */
  target?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
  /** Current time in milliseconds. */
  now?: () => number;
}

/**
 * A read typed into a field marked SCAN_FIELD_UNDO is taken out of it again (as typing would, so the page
 * sees the change): the amount the operator was typing is not left holding a barcode.
 */
function takeReadOutOf(target: EventTarget | null | undefined, typed: string): void {
  const field = target as HTMLInputElement | null;
  if (!field || field.tagName !== 'INPUT' || field.getAttribute(SCAN_FIELD_ATTRIBUTE) !== SCAN_FIELD_UNDO) return;
  if (!field.value.endsWith(typed)) return;
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value')?.set;
  setter?.call(field, field.value.slice(0, field.value.length - typed.length));
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

export class KeyboardWedgeScanner implements BarcodeScanner {
  private readonly listeners = new Set<BarcodeListener>();
  private readonly target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
  private readonly now: () => number;
  private buffer = '';
  private lastKeyAt = 0;
  private listening = false;

  constructor(options: KeyboardWedgeScannerOptions = {}) {
    this.target = options.target ?? window;
    this.now = options.now ?? Date.now;
  }

  onBarcode(listener: BarcodeListener): () => void {
    this.listeners.add(listener);
    if (!this.listening) {
      this.target.addEventListener('keydown', this.handleKey, { capture: true });
      this.listening = true;
    }
    return () => {
      this.listeners.delete(listener);
    };
  }

  async health(): Promise<DeviceHealth> {
    return {
      kind: 'BARCODE_SCANNER',
      name: 'Leitor USB/HID genérico',
      status: this.listening ? 'READY' : 'DISCONNECTED',
      message: 'Modo keyboard wedge, sem dependência de fabricante.',
    };
  }

  async disconnect(): Promise<void> {
    this.target.removeEventListener('keydown', this.handleKey, { capture: true });
    this.buffer = '';
    this.listening = false;
  }

  private readonly handleKey = (raw: Event): void => {
    const event = raw as KeyboardEvent;
    const now = this.now();
    if (now - this.lastKeyAt > WEDGE_BURST_GAP_MS) this.buffer = '';
    this.lastKeyAt = now;

    // Typing aimed at a field the scanner may not read (a password above all) is neither kept nor ended by
    // its Enter; whatever was buffered before cannot join a later burst either.
    const target = event.composedPath?.()[0] ?? event.target;
    if (this.listeners.size === 0 || !wedgeHearsKeysOf(target)) {
      this.buffer = '';
      return;
    }

    if ((event.key === 'Enter' || event.key === 'Tab') && this.buffer.length >= WEDGE_MIN_CODE_LENGTH) {
      const typed = this.buffer;
      const code = codeForm(typed);
      this.buffer = '';
      if (!code) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      takeReadOutOf(target, typed);
      for (const listener of [...this.listeners]) {
        try {
          listener(code);
        } catch (error) {
          console.error(error);
        }
      }
      return;
    }

    if ([...event.key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      this.buffer += event.key;
    }
  };
}
