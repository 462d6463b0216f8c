// The built bundle in a plain browser (no native host) runs on the browser simulator store.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { unexpectedErrors } from './flows.mjs';

const STATE_KEY = 'vexlor-pdv-browser-state';

describe('interface in a plain browser', () => {
  let browser;

  before(async () => {
    browser = await openBrowser();
  });

  after(async () => {
    await browser?.close();
  });

  it('boots on the simulator store and shows it', async () => {
    const { page, errors } = browser;
    await page.goto(`${baseUrl()}/index.html`);
    // No saved session: the access screen, which names the simulated store.
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    await page.getByText('Simulador web').waitFor();
    assert.equal(await page.evaluate(() => typeof window.__TAVRIN_IPC__), 'undefined');

    const state = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), STATE_KEY));
    assert.equal(state.bootstrap.native, false);
    assert.equal(state.bootstrap.databasePath, 'Armazenamento simulado do navegador');
    assert.match(state.bootstrap.device.deviceId, /^[0-9a-f]{32}$/);
    assert.deepEqual(state.events, []);
    assert.equal(await page.getByText(`Dispositivo ${state.bootstrap.device.deviceId.slice(0, 12)}`).count(), 1);

    // The brand block shows the embedded signature image and it decodes.
    const signature = page.locator('.access-hero .terminal-brand img');
    assert.equal(await signature.getAttribute('src'), '/brand/tavrin-signature-dark.png');
    await page.waitForFunction(() => {
      const img = document.querySelector('.access-hero .terminal-brand img');
      return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
    });
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('runs under the window content security policy', async () => {
    const { page } = browser;
    const response = await page.request.get(`${baseUrl()}/index.html`);
    assert.match(response.headers()['content-security-policy'] ?? '', /default-src 'self'/);
    // Under that policy the page may not fetch outside the host, loopback and the ERP origin.
    const violated = await page.evaluate(
      () =>
        new Promise((done) => {
          document.addEventListener('securitypolicyviolation', (event) => done(event.effectiveDirective), { once: true });
          fetch('https://outside.example/api/health').catch(() => {});
          setTimeout(() => done('no violation'), 3000);
        }),
    );
    assert.equal(violated, 'connect-src');
    browser.errors.length = 0;
  });

  it('keeps the same simulated device across a reload', async () => {
    const { page, errors } = browser;
    const readDevice = () =>
      page.evaluate((key) => JSON.parse(localStorage.getItem(key)).bootstrap.device.deviceId, STATE_KEY);
    const before = await readDevice();
    await page.reload();
    await page.getByText('Simulador web').waitFor();
    assert.equal(await readDevice(), before);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('serves the three brand images as PNG', async () => {
    const { page } = browser;
    for (const name of ['tavrin-mark', 'tavrin-signature-dark', 'tavrin-signature-light']) {
      const response = await page.request.get(`${baseUrl()}/brand/${name}.png`);
      assert.equal(response.status(), 200, name);
      assert.equal(response.headers()['content-type'], 'image/png');
      const body = await response.body();
      assert.deepEqual([...body.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], name);
    }
  });

  it('shows the loading screen with the parse error when the stored state is not JSON', async () => {
    const { page } = browser;
    await page.evaluate((key) => localStorage.setItem(key, '{corrompido'), STATE_KEY);
    await page.reload();
    await page.locator('.loading-screen .loading-error').waitFor();
    assert.match(await page.locator('.loading-error').innerText(), /vexlor-pdv-browser-state/);
    assert.equal(await page.locator('.access-shell').count(), 0);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), STATE_KEY), '{corrompido');
  });

  it('paints the loading screen before the interface runs, and says in Portuguese when its file cannot be loaded', async () => {
    const { page } = browser;
    await page.evaluate(() => localStorage.clear());
    // The entry script loads the interface itself from another file under assets/: that file is missing.
    const missing = (route) => route.fulfill({ status: 404, body: 'arquivo não encontrado' });
    await page.route(/\/assets\/app-[^/]+\.js$/, missing);
    try {
      await page.reload();
      await page.locator('.loading-screen [role="alert"]').waitFor();
      assert.match(await page.locator('.loading-screen [role="alert"]').innerText(), /^Não foi possível carregar o aplicativo/);
      assert.equal(await page.getByRole('heading', { name: 'Preparando terminal' }).count(), 1);
      await page.getByRole('button', { name: 'Recarregar aplicativo' }).waitFor();
    } finally {
      await page.unroute(/\/assets\/app-[^/]+\.js$/, missing);
    }
    // With the file back, the reload button starts the interface.
    await page.getByRole('button', { name: 'Recarregar aplicativo' }).click();
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    browser.errors.length = 0;
  });
});
