// A bridge object injected at document start (as the desktop host does) takes the place of the
// simulator: the bundle sends its commands to it and shows the host's store.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { unexpectedErrors } from './flows.mjs';

describe('interface with a bridge injected at document start', () => {
  let browser;

  before(async () => {
    browser = await openBrowser();
  });

  after(async () => {
    await browser?.close();
  });

  it('sends bootstrap to the bridge and shows the native store', async () => {
    const { page, errors } = browser;
    await page.addInitScript(() => {
      const calls = [];
      window.__bridgeCalls = calls;
      window.__TAVRIN_IPC__ = {
        invoke(command, args, options) {
          calls.push({ command, args, options: options === undefined ? 'none' : options });
          if (command === 'get_sync_snapshot') return Promise.resolve(null);
          if (command === 'get_sync_status') {
            return Promise.resolve({ pending: 2, failed: 0, deadLetter: 0, lastSyncedAt: null, lastAttemptAt: null });
          }
          if (command !== 'bootstrap') return Promise.reject(`command ${command} not found`);
          return Promise.resolve({
            device: { deviceId: 'feedfacecafebeef0123456789abcdef', installationId: 'aa', createdAt: '2026-01-01 00:00:00' },
            configuration: { apiBaseUrl: 'http://127.0.0.1:3001/api', autoFullscreen: false },
            session: null,
            sync: { pending: 0, failed: 0, deadLetter: 0, lastSyncedAt: null, lastAttemptAt: null },
            databasePath: '/tmp/com.vexlor.pdv/vexlor-pdv.sqlite3',
            native: true,
          });
        },
      };
    });
    await page.goto(`${baseUrl()}/`);
    await page.getByText('SQLite nativo').waitFor();
    assert.equal(await page.getByText('Dispositivo feedfacecafe').count(), 1);
    assert.equal(await page.getByLabel('API central').inputValue(), 'http://127.0.0.1:3001/api');
    await page.waitForFunction(() => window.__bridgeCalls.some((call) => call.command === 'get_sync_status'));
    const calls = await page.evaluate(() => window.__bridgeCalls);
    // Start-up reads the record and the stored snapshot; the health loop reads the queue counters.
    for (const command of ['bootstrap', 'get_sync_snapshot', 'get_sync_status']) {
      assert.deepEqual(calls.find((call) => call.command === command), { command, args: {}, options: 'none' });
    }
    // No saved session: nothing else is asked of the host but the window's mode (a kiosk shows its own exit
    // before login), and nothing of the ERP but its health.
    assert.deepEqual([...new Set(calls.map((call) => call.command))].sort(),
      ['bootstrap', 'get_sync_snapshot', 'get_sync_status', 'get_window_mode']);
    // Inside the host nothing is written to the simulator's storage.
    assert.equal(await page.evaluate(() => localStorage.getItem('vexlor-pdv-browser-state')), null);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
