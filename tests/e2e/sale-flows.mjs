// Steps of the sale workspace shared by the selling flows: the keyboard-wedge scanner, the cash opening, the
// connectivity switch and reads of what the ERP stand-in recorded.
import { baseUrl } from './browser.mjs';
import { OPERATOR } from './erp-sim.mjs';
import { editStateOffline } from './flows.mjs';

/** Demo catalogue entries the flows sell (prices of the stand-in's price table). */
export const ARROZ_5KG = {
  id: 'prd-00102', sku: 'AUR-00102', name: 'Arroz Tipo 1 Bom Dia 5 kg', barcode: '7891234010148', price: '23.36',
};
export const CAMISETA = {
  id: 'prd-00398', sku: 'AUR-00398', name: 'Camiseta Básica Algodão', price: '39.90',
  variant: { id: 'prd-00398-v3', name: 'Branca G', sku: 'AUR-00398-03', price: '44.90' },
};
/** A product the operator prices at the counter (allowPosPriceOverride). */
export const DIVERSO = {
  id: 'prd-00405', sku: 'AUR-00405', name: 'Produto Diverso (preço informado)', barcode: '7891234032478',
};

/** Visible text with every run of blanks (including the no-break space of "R$ 1,00") as one space. */
export const squash = (text) => text.replace(/\s+/g, ' ').trim();

/** The element's text as the interface writes it (before any CSS text transform), blanks squashed. */
export async function textOf(locator) {
  return squash(await locator.textContent());
}

/** The texts of every element the locator matches, blanks squashed. */
export async function textsOf(locator) {
  return (await locator.allTextContents()).map(squash);
}

/** "R$ 12,50" as the interface writes it, with a plain space. */
export function brl(amount) {
  return squash(new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL' }).format(Number(amount)));
}

/**
 * Switches the terminal from the simulated scanner to the keyboard wedge (what a USB/HID scanner needs) and
 * restarts the app on it. The configuration is changed while no interface runs (see editStateOffline).
 */
export async function useKeyboardWedge(page) {
  await editStateOffline(page, (state) => {
    state.bootstrap.configuration.simulatorMode = false;
  });
  await page.goto(`${baseUrl()}/`);
  await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
  await page.locator('.pos-nav').waitFor();
}

/**
 * A scanner read: the code typed as one burst of key presses, then Enter, the way a keyboard-wedge scanner
 * sends it (key presses far below the wedge's gap between keys).
 */
export async function scan(page, code) {
  // A wedge scanner types the whole code within a few milliseconds. Key presses sent one by one from the
  // test process can arrive more than the scanner's 120 ms gap apart on a loaded machine and split the code,
  // so the burst is dispatched inside the page in one step: the same keydown events, focused element first.
  await page.evaluate((keys) => {
    const target = document.activeElement ?? document.body;
    for (const key of keys) {
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    }
  }, [...code, 'Enter']);
}

/** F4, the opening form, back to the sale view with F3; resolves once the session is open on screen. */
export async function openCashOnline(page, { warehouseName, amount }) {
  await page.keyboard.press('F4');
  const form = page.locator('form.cash-card');
  await form.getByRole('heading', { name: 'Abrir caixa' }).waitFor();
  await form.getByLabel('Depósito').selectOption({ label: warehouseName });
  await form.getByLabel('Fundo de troco').fill(amount);
  await form.getByRole('button', { name: 'Confirmar abertura' }).click();
  await page.locator('.cash-card.open').waitFor();
}

/**
 * Adds the rice `count` times by its code typed in the search (an exact code is added at once; the scanner is
 * not what these flows are about) and answers the number of the sale on screen.
 */
export async function saleOfRice(page, count) {
  for (let added = 1; added <= count; added += 1) {
    await page.locator('#pos-search').fill(ARROZ_5KG.barcode);
    await page.getByRole('button', { name: 'Buscar' }).click();
    await cartLine(page, ARROZ_5KG.name).locator('.cart-quantity span', { hasText: new RegExp(`^${added}$`) }).waitFor();
  }
  return (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');
}

/** The cart line (row of `cart-table`) whose item name contains `name` (the ERP adds a variant's name). */
export function cartLine(page, name) {
  return page.locator('.cart-table tbody tr').filter({ has: page.locator('td strong', { hasText: name }) });
}

/**
 * Connectivity as the browser sees it: while offline every request fails at once (the ERP stand-in keeps
 * running), and Chromium raises the window's 'offline' and 'online' events itself.
 */
export async function setBrowserOnline(browser, online) {
  await browser.context.setOffline(!online);
}

/**
 * Reads the ERP stand-in's records through its API, logged in from the test as the demo operator (the state
 * endpoint lists sales without their lines and payments).
 */
export function erpReader(erp) {
  let token;
  const login = async () => {
    const response = await fetch(`${erp.apiBase}/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(OPERATOR),
    });
    if (!response.ok) throw new Error(`erp-sim login answered ${response.status}`);
    token = (await response.json()).accessToken;
  };
  return async function read(path) {
    if (!token) await login();
    const response = await fetch(`${erp.apiBase}${path}`, { headers: { authorization: `Bearer ${token}` } });
    if (!response.ok) throw new Error(`erp-sim ${path} answered ${response.status}: ${await response.text()}`);
    return response.json();
  };
}
