// The homologation notice in a plain browser against the ERP stand-in: with the TEF simulated every card payment
// is approved without charging anyone, so the sale screen says so for as long as the setting stays, a restart
// included, and says nothing once a real mode is back.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, readState, unexpectedErrors } from './flows.mjs';

const HOMOLOGATION = 'MODO HOMOLOGAÇÃO — pagamentos simulados';

/** F2, the TEF mode chosen by its label, saved (a save closes the panel). */
async function chooseTef(page, label) {
  await page.keyboard.press('F2');
  const panel = page.getByRole('dialog', { name: 'Central de dispositivos' });
  await panel.waitFor();
  await panel.getByLabel('Modo do TEF').selectOption({ label });
  await panel.getByRole('button', { name: 'Salvar configurações' }).click();
  await panel.waitFor({ state: 'detached' });
}

describe('homologation notice on the sale screen', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    await loginAndActivate(browser.page, erp);
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('shows while the TEF is simulated, across a restart, and goes once the TEF is switched off', async () => {
    const { page, errors } = browser;
    const banner = page.locator('.homologation-banner');
    const saleScreen = page.locator('#pos-search');
    await saleScreen.waitFor();
    assert.equal(await banner.count(), 0, 'no notice while no payment device is simulated');

    await chooseTef(page, 'Simulado (homologação)');
    assert.equal((await readState(page)).bootstrap.configuration.tefMode, 'SIMULATED');
    await banner.waitFor();
    assert.equal((await banner.innerText()).trim(), HOMOLOGATION);
    assert.equal(await banner.getAttribute('role'), 'alert');
    assert.ok(await saleScreen.isVisible(), 'the notice sits on the sale screen, not in place of it');

    await page.goto(`${baseUrl()}/`);
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    await saleScreen.waitFor();
    assert.equal((await banner.innerText()).trim(), HOMOLOGATION, 'the notice is back after a restart');

    await chooseTef(page, 'Desativado');
    await banner.waitFor({ state: 'detached' });
    assert.equal(await saleScreen.isVisible(), true);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
