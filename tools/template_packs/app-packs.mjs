// The system packs of the galleries other than the maker's and the
// timetable's, each built in its own module; the pack name is the app.
import { charmPack, keycapPack } from './character-packs.mjs';
import { labelsPack } from './labels-pack.mjs';
import { quoteCustomPack, quoteLegacyPack } from './quote-packs.mjs';
import { textPack } from './text-pack.mjs';
import { u1Pack } from './u1-pack.mjs';

export function appPacks() {
  return [textPack(), keycapPack(), charmPack(), quoteLegacyPack(), quoteCustomPack(), labelsPack(), u1Pack()];
}
