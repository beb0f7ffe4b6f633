// What a studio page shows of its builds: the last job record, the shown
// parts with the studio's extra build data, the revision they were built
// for, whether they came back from the history (stale), whether the page is
// busy or building, the failure text, and the studio's own console rows.
import { useCallback, useState } from 'react';
import type { StudioJob } from '../../native/builders';
import { isDesktopHost } from '../../native/bridge';
import { savedFileRow, type ConsoleRow } from '../consoleLog';
import type { Built } from './studioTypes';

export function useBuildState<P, X>() {
  const [job, setJob] = useState<StudioJob | null>(null);
  const [parts, setParts] = useState<P[]>([]);
  const [extra, setExtra] = useState<X | undefined>(undefined);
  const [builtRevision, setBuiltRevision] = useState(-1);
  const [stale, setStale] = useState(false);
  const [busy, setBusy] = useState(false);
  const [building, setBuilding] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState<{ key: number; row: ConsoleRow } | null>(null);

  // A row of the studio's own for the build console.
  const notify = useCallback((row: ConsoleRow) => setNotice((old) => ({ key: (old?.key ?? 0) + 1, row })), []);
  // Where a saved file went.
  const tell = useCallback((saved: string | null) => notify(savedFileRow(saved, isDesktopHost())), [notify]);

  const resetBuild = useCallback(() => {
    setParts([]);
    setExtra(undefined);
    setJob(null);
    setBuiltRevision(-1);
    setStale(false);
  }, []);

  const showBuilt = useCallback((built: Built<P, X>, revision: number) => {
    setJob(built.job);
    setParts(built.parts);
    setExtra(built.extra);
    setBuiltRevision(revision);
    setStale(false);
  }, []);

  // The page takes input again.
  const free = useCallback(() => {
    setBusy(false);
    setBuilding(false);
  }, []);

  return {
    job,
    setJob,
    parts,
    setParts,
    extra,
    setExtra,
    builtRevision,
    setBuiltRevision,
    stale,
    setStale,
    busy,
    setBusy,
    building,
    setBuilding,
    error,
    setError,
    notice,
    notify,
    tell,
    resetBuild,
    showBuilt,
    free,
  };
}

export type BuildState<P, X> = ReturnType<typeof useBuildState<P, X>>;
