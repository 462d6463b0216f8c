// The entry page paints the loading screen as static markup before any script runs; the interface must take it
// over as it is: the same look and text, the same nodes, one loading screen, then the next screen.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdsStaticLoadingScreen, mountApp } from './AppRoot';
import { LoadingScreen } from './LoadingScreen';

const ENTRY_PAGE = readFileSync(join(__dirname, '../../assets/index.html'), 'utf8');

/** The entry page's #root content, as the browser parses it. */
function staticRoot(): string {
  const page = new DOMParser().parseFromString(ENTRY_PAGE, 'text/html');
  return page.getElementById('root')!.innerHTML;
}

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 503 })));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('the static loading screen of the entry page', () => {
  it('is exactly what LoadingScreen draws', () => {
    const { container } = render(<LoadingScreen />);
    const page = document.createElement('div');
    page.innerHTML = staticRoot();
    // Same elements, attributes (in any order) and text.
    expect(page.isEqualNode(container), `${page.innerHTML}\n${container.innerHTML}`).toBe(true);
    expect(staticRoot()).toContain('Preparando terminal');
    cleanup();
  });

  it.each([
    ['the static loading screen', staticRoot(), true],
    ['an empty root', '', false],
    ['another screen', '<main class="access-shell"></main>', false],
    ['the loading screen and something else', `${staticRoot()}<p>x</p>`, false],
  ])('is recognised in the root: %s', (_label, markup, expected) => {
    const root = document.createElement('div');
    root.innerHTML = markup;
    expect(holdsStaticLoadingScreen(root)).toBe(expected);
  });

  it('is taken over in place by the interface, without a second copy or a mismatch, then replaced by the access screen', async () => {
    const errors = vi.spyOn(console, 'error');
    document.body.innerHTML = `<div id="root">${staticRoot()}</div>`;
    const image = document.querySelector('.loading-mark img');
    const copies: number[] = [];
    let redrawn = false;
    const observer = new MutationObserver(() => {
      const shown = document.querySelectorAll('.loading-screen');
      copies.push(shown.length);
      if (shown.length > 0 && shown[0].querySelector('img') !== image) redrawn = true;
    });
    observer.observe(document.body, { childList: true, subtree: true });

    let root: ReturnType<typeof mountApp> | undefined;
    await act(async () => {
      root = mountApp(document);
    });
    expect(await screen.findByRole('heading', { name: 'Entrar no terminal' })).toBeTruthy();
    observer.disconnect();

    // While it was the loading screen, the operator looked at the page's own nodes (the pulse never restarts).
    expect(image).not.toBeNull();
    expect(redrawn).toBe(false);
    expect(copies.length).toBeGreaterThan(0);
    expect(Math.max(...copies)).toBeLessThanOrEqual(1);
    expect(document.querySelector('.loading-screen')).toBeNull();
    expect(errors).not.toHaveBeenCalled();
    act(() => root!.unmount());
  });
});
