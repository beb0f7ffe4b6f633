// Whether the maker studio's job slot is taken, for the few controls of the
// settings column that wait for it. It travels by context, so that a build's
// start and end draw those controls again and not the whole column.
import { createContext, useContext } from 'react';

export const MakerBusy = createContext(false);

export function useMakerBusy(): boolean {
  return useContext(MakerBusy);
}
