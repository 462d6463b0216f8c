// The interface as the entry page starts it: the root, with the sale workspace in a file of its own that is
// loaded once the first screen after start-up is on screen (or at once when start-up goes straight to the sale).
import { mountApp } from '../core/root/AppRoot';
import { lazyView } from '../core/root/lazyView';

const workspace = lazyView(() => import('../workspace/Workspace').then((module) => module.Workspace), 'a área de venda');

export function start(doc: Document): void {
  mountApp(doc, { workspace: workspace.Component, afterFirstScreen: workspace.preload });
}
