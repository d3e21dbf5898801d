import { showBridge } from './shared.js';

showBridge();
