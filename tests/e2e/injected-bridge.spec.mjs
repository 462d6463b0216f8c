// A bridge object injected at document start (as the desktop host does) takes the place of the
// simulator: the bundle sends its commands to it and shows the host's store.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';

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
    await page.getByText('SQLite local ativo').waitFor();
    assert.equal(await page.getByText('Banco: /tmp/com.vexlor.pdv/vexlor-pdv.sqlite3').count(), 1);
    assert.equal(await page.getByText('Dispositivo feedfacecafe').count(), 1);
    assert.deepEqual(await page.evaluate(() => window.__bridgeCalls), [{ command: 'bootstrap', args: {}, options: 'none' }]);
    // Inside the host nothing is written to the simulator's storage.
    assert.equal(await page.evaluate(() => localStorage.getItem('vexlor-pdv-browser-state')), null);
    assert.deepEqual(errors, []);
  });
});
