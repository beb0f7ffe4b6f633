// Kind modules kept by the author of docs/plyform-kinds-2.md: import each
// kind module here and add it to the object, e.g.
//   import * as litho from './litho.js';
//   export const kinds = { litho };
import * as utility from './utility.js';
import * as litho from './litho.js';
import * as neon from './neon.js';
import * as poster from './poster.js';
import * as baby from './baby.js';
import * as pframe from './pframe.js';
import * as dough from './dough.js';
export const kinds = { utility, litho, neon, poster, baby, pframe, dough };
