// Where the root goes when a studio changes its character product or the
// production library opens a design.
import type { CharacterProduct } from '../policy/experience';
import type { Section } from './registry';

export interface Route {
  section: Section;
  // True when the section is shown directly rather than through
  // `selectSection` (the timetable section has no registry entry).
  direct: boolean;
  // The product handed to the keycap, charm and timetable studio, if any.
  requestedProduct?: CharacterProduct;
}

export function isCharacterProduct(value: unknown): value is CharacterProduct {
  return value === 'keycap' || value === 'charm' || value === 'timetable';
}

// The keycap, charm and timetable studio switched its product.
export function routeProductChange(product: CharacterProduct): Route {
  return product === 'timetable'
    ? { section: 'timetable', direct: true, requestedProduct: product }
    : { section: 'manufacturing', direct: true, requestedProduct: product };
}

// The production library opened a design of a kind (and, for manufacturing
// designs, a product).
export function routeOpenedDesign(kind: string, product?: string): Route {
  const requestedProduct = isCharacterProduct(product) ? product : undefined;
  if (kind === 'text') return { section: 'production', direct: false };
  if (kind === 'maker') return { section: 'maker', direct: false };
  if (requestedProduct === 'timetable') return { section: 'timetable', direct: true, requestedProduct };
  return { section: 'manufacturing', direct: false, requestedProduct };
}
