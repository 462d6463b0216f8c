// Start of the page. The loading screen is already on screen (static markup in ui/assets/index.html, painted
// before any script runs); the interface's code is loaded only once the window has drawn it, so the first
// frame never waits for the bundle to be parsed and run. When that code cannot be loaded or started, the
// loading screen says so in Portuguese and offers a reload: the operator never looks at a frozen or blank window.
// This module stays small and free of React: it is all the page parses before the first frame.
import { afterNextPaint } from './startupMarks';

export const START_FAILURE_MESSAGE =
  'Não foi possível carregar o aplicativo: arquivo ausente ou danificado. '
  + 'Recarregue o aplicativo; se o problema continuar, reinstale o TAVRIN PDV.';

export interface InterfaceModule {
  start(doc: Document): void;
}

/** Loads the interface after the next frame and starts it; a failure is shown on the loading screen. */
export function startInterface(doc: Document, load: () => Promise<InterfaceModule>): void {
  afterNextPaint(() => {
    load()
      .then((module) => module.start(doc))
      .catch((error: unknown) => showStartFailure(doc, error));
  }, doc.defaultView ?? undefined);
}

/** Replaces the root's content with the loading screen in its error state (as LoadingScreen draws it). */
export function showStartFailure(doc: Document, error: unknown): void {
  console.error('TAVRIN PDV: falha ao iniciar a interface', error);
  const root = doc.getElementById('root') ?? doc.body.appendChild(doc.createElement('div'));
  const element = <K extends keyof HTMLElementTagNameMap>(tag: K, className?: string) => {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    return node;
  };
  const screen = element('main', 'loading-screen');
  const mark = element('div', 'loading-mark');
  const image = element('img');
  image.src = '/brand/tavrin-mark.png';
  image.alt = '';
  mark.append(image);
  const title = element('h1');
  title.textContent = 'Preparando terminal';
  const message = element('p', 'loading-error');
  message.setAttribute('role', 'alert');
  message.textContent = START_FAILURE_MESSAGE;
  const reload = element('button', 'secondary');
  reload.type = 'button';
  reload.textContent = 'Recarregar aplicativo';
  reload.addEventListener('click', () => doc.defaultView?.location.reload());
  screen.append(mark, title, message, reload);
  root.replaceChildren(screen);
}
