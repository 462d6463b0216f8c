import './styles.css';
import { mountApp } from '../core/root/AppRoot';
import { Workspace } from '../workspace/Workspace';

mountApp(document, { workspace: Workspace });
