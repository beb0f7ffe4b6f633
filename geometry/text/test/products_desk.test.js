// The desk text: its default record and the generated table of every
// control's values (sampled unless BRELVO_TEXT_FULL=1).
import { keychainCases, sample, withProgramShapes } from '../testing/cases.js';
import { machineFont } from '../testing/support.js';
import { sweep } from '../testing/sweep.js';

const font = machineFont();
const every = Number(process.env.BRELVO_TEXT_EVERY ?? 12);
const cases = keychainCases('de-ban');
// Offset by three so the two products together sample other values.
const picked = process.env.BRELVO_TEXT_FULL === '1' ? cases : cases.filter((_, i) => i === 0 || i % every === 6);
sweep('de-ban: every part of every case is a closed, oriented solid', picked, (params) => ({ product: 'de-ban', params: withProgramShapes(params), font }));
