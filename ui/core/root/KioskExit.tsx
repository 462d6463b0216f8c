// The terminal's own exit on the screens before the workspace (loading, access, terminal setup, recovery, a
// failed start): a kiosk's window cannot be closed from outside, nor can a window whose exit asks a manager's
// PIN (the window's close cannot ask it), and the device centre is only reached after login, so without this
// button those screens would have no way out. Otherwise the window's own close is there and nothing is drawn.
// The exit asks what applies there (the manager's PIN when the machine asks for it; no sale can be open yet).
import { useEffect, useState } from 'react';
import { getWindowMode } from '../../bridge/commands';
import { useMounted } from '../access/useMounted';

export const KIOSK_EXIT_LABEL = 'Fechar o TAVRIN PDV';

export interface KioskExitProps {
  onExit(): Promise<void>;
}

export function KioskExit({ onExit }: KioskExitProps) {
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();

  useEffect(() => {
    let current = true;
    // A window mode that cannot be read draws no button: the window's own close is the way out then.
    getWindowMode()
      .then((mode) => current && setShown(mode.kiosk || mode.exitRequiresManager))
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);

  if (!shown) return null;
  const exit = async () => {
    setBusy(true);
    try {
      await onExit();
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  return (
    <button type="button" className="secondary kiosk-exit-button" disabled={busy} onClick={() => void exit()}>
      {KIOSK_EXIT_LABEL}
    </button>
  );
}
