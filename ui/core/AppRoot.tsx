// Interface root: reads the bootstrap record and shows the loading screen with the store in use.
// Screens, routing and the terminal shell's header join it later.

import { StrictMode, useEffect, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { bootstrap } from './bridge/commands';
import type { BootstrapData } from './bridge/types';
import { LoadingScreen } from './LoadingScreen';

export const ROOT_ELEMENT_MISSING = 'Root element was not found';
const START_FAILURE = 'Falha ao iniciar banco local';

/** The failure's own message when it is an error object; native failures (plain strings) get the fallback. */
export function failureMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function TerminalFooter({ record }: { record: BootstrapData }) {
  return (
    <footer className="terminal-footer">
      <span>Dispositivo {record.device.deviceId.slice(0, 12)}</span>
      <span className={record.native ? 'store-native' : 'store-simulated'}>
        {record.native ? 'SQLite local ativo' : 'Modo navegador simulado'}
      </span>
      <span>Banco: {record.databasePath}</span>
    </footer>
  );
}

export function AppRoot() {
  const [record, setRecord] = useState<BootstrapData>();
  const [error, setError] = useState('');

  useEffect(() => {
    let active = true;
    bootstrap().then(
      (data) => {
        if (active) setRecord(data);
      },
      (failure: unknown) => {
        if (active) setError(failureMessage(failure, START_FAILURE));
      },
    );
    return () => {
      active = false;
    };
  }, []);

  return (
    <div className="app-root">
      <LoadingScreen error={error} />
      {record && <TerminalFooter record={record} />}
    </div>
  );
}

/** Draws the interface into the element with id "root"; fails when the page has none. */
export function mountApp(doc: Document = document): Root {
  const element = doc.getElementById('root');
  if (!element) throw new Error(ROOT_ELEMENT_MISSING);
  const root = createRoot(element);
  root.render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  return root;
}
