// write_timetable_3mf: the 3MF project of a timetable build for "bambu" or
// "u1", written with the shared 3MF writer; model entries pass the
// finishing pass before the package is zipped with deflate level 6.
import { threeMFEntries, zipEntries } from '../maker/threemf.js';
import { PRINTERS } from '../maker/printer_settings.js';

export function writeTimetable3MF(parts, options = {}) {
  const machine = options.machine ?? 'bambu';
  if (typeof machine !== 'string' || !Object.hasOwn(PRINTERS, machine)) {
    throw new Error('Không biết hồ sơ máy “' + String(machine) + '” khi ghi 3MF.');
  }
  const now = options.now || new Date();
  const entries = threeMFEntries(parts, { name: options.name, may: machine, plates: options.plates, now, finish: true });
  return zipEntries(entries, { level: 6, now });
}

export const BED = Object.freeze({ bambu: PRINTERS.bambu.profile.ban, u1: PRINTERS.u1.profile.ban });
