// The name keychain: its default record and the generated table of every
// control's values (sampled unless BRELVO_TEXT_FULL=1).
import { keychainCases, sample, withProgramShapes } from './cases.js';
import { machineFont } from './support.js';
import { sweep } from './sweep.js';

const font = machineFont();
const every = Number(process.env.BRELVO_TEXT_EVERY ?? 6);
sweep('moc-khoa: every part of every case is a closed, oriented solid', sample(keychainCases('moc-khoa'), every), (params) => ({ product: 'moc-khoa', params: withProgramShapes(params), font }));
