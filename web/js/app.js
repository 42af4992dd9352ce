// Boot wiring: language marks, platform, the one player.

import { applyDocumentLanguage } from './core/i18n.js';
import { boot } from './platform/index.js';
import { createPlayer } from './platform/player.js';

applyDocumentLanguage();
const caps = boot();
createPlayer(document.getElementById('player-surface'), caps);
