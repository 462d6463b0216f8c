import './styles.css';
import { mountApp } from '../core/AppRoot';

mountApp();
