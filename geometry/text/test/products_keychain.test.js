// The name keychain: its default record and the generated table of every
// control's values (sampled unless BRELVO_TEXT_FULL=1).
import { keychainCases, sample, withProgramShapes } from '../testing/cases.js';
import { machineFont } from '../testing/support.js';
import { sweep } from '../testing/sweep.js';

const font = machineFont();
const every = Number(process.env.BRELVO_TEXT_EVERY ?? 12);
sweep('moc-khoa: every part of every case is a closed, oriented solid', sample(keychainCases('moc-khoa'), every), (params) => ({ product: 'moc-khoa', params: withProgramShapes(params), font }));
