// The modes the program builds itself, by mode name.
import { buildCharmclick } from './charmclick.js';
import { buildStrap } from './strap.js';

export const PROGRAM_MODES = Object.freeze({ strap: buildStrap, charmclick: buildCharmclick });
