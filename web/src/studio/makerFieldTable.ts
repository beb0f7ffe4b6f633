// The maker's field table as the front end reads it: the same JSON file the
// native maker core compiles in, so labels and ids cannot drift apart. The
// build console links warnings to these fields.
import table from '../../../src/maker/maker_fields.json';
import type { FieldTableEntry } from './consoleLog';

interface RawField {
  id?: string;
  l?: string;
}

export const MAKER_FIELD_TABLE: readonly FieldTableEntry[] = (table.SPEC as RawField[])
  .filter((entry) => typeof entry.l === 'string')
  .map((entry) => (entry.id ? { id: entry.id, l: entry.l as string } : { l: entry.l as string }));
