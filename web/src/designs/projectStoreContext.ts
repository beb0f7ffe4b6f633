// The page's project store, made when the page starts and handed to the
// root view, which offers it to the screens below it.
import { createContext } from 'react';
import type { ProjectStore } from './projectStore';

export const ProjectStoreContext = createContext<ProjectStore | null>(null);
