// Entry of the interface: the style sheet, then the interface's code once the static loading screen is on
// screen (see core/root/entry.ts).
import './styles.css';
import { startInterface } from '../core/root/entry';

startInterface(document, () => import('./app'));
