// Kind modules kept by the author of docs/plyform-kinds-3.md.
import * as board from './board.js';
import * as flexi from './flexi.js';
import * as puff from './puff.js';
import * as puffy from './puffy.js';
import * as keepsake from './keepsake.js';
import * as sleeve from './sleeve.js';
import * as pen from './pen.js';

export const kinds = {
  board,
  flexi,
  puff,
  sleeve,
  pen,
  puffy,
  keepsake,
};
