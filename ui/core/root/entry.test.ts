// The page's start: the interface's code is loaded only after the static loading screen was drawn, and a
// file that cannot be loaded (or an interface that cannot start) is shown on the loading screen in Portuguese.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { START_FAILURE_MESSAGE, startInterface } from './entry';

const STATIC_SCREEN = '<main class="loading-screen"><div class="loading-mark"><img src="/brand/tavrin-mark.png" alt=""></div>'
  + '<h1>Preparando terminal</h1><p>Abrindo banco local e verificando dispositivos…</p></main>';

let frames: FrameRequestCallback[];

beforeEach(() => {
  document.body.innerHTML = `<div id="root">${STATIC_SCREEN}</div>`;
  frames = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

async function drawFrame() {
  frames.splice(0).forEach((callback) => callback(0));
  await new Promise((resolve) => setTimeout(resolve, 0));
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe('startInterface', () => {
  it('loads the interface only after the loading screen was drawn, then starts it on the page', async () => {
    const start = vi.fn();
    const load = vi.fn(async () => ({ start }));
    startInterface(document, load);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(load).not.toHaveBeenCalled();
    await drawFrame();
    expect(load).toHaveBeenCalledTimes(1);
    expect(start).toHaveBeenCalledWith(document);
  });

  it.each([
    ['the file cannot be loaded', () => Promise.reject(new TypeError('Importing a module script failed.'))],
    ['the interface fails to start', async () => ({ start: () => { throw new Error('Root element was not found'); } })],
  ])('shows a Portuguese error with a reload on the loading screen when %s', async (_label, load) => {
    startInterface(document, load);
    await drawFrame();
    const alert = document.querySelector('#root .loading-screen [role="alert"]');
    expect(alert?.textContent).toBe(START_FAILURE_MESSAGE);
    expect(alert?.className).toBe('loading-error');
    expect(document.querySelectorAll('.loading-screen')).toHaveLength(1);
    expect(document.querySelector('#root h1')?.textContent).toBe('Preparando terminal');
    expect(document.querySelector('#root button')?.textContent).toBe('Recarregar aplicativo');
    expect(document.body.textContent).not.toContain('Abrindo banco local');
  });
});
