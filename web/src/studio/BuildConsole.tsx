// The message log under a studio's 3-D view ("Bảng thông báo"): parameter
// changes after a 400 ms quiet period, build states, sizes, warnings and
// failures, with links back to the parameter a warning names.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { StudioJob } from '../native/builders';
import {
  AssetVersions,
  buildRows,
  buildState,
  buildStateKey,
  consoleLabelTable,
  flattenConfiguration,
  lineNumber,
  parameterLinks,
  parameterRows,
  READY_TEXT,
  type CharactersCatalog,
  type ConsoleRow,
  type FieldTableEntry,
} from './consoleLog';
import { MAKER_FIELD_TABLE } from './makerFieldTable';
import { FIELDS } from '../text/textCatalog';

export const QUIET_PERIOD_MS = 400;
const STICK_TO_BOTTOM_PX = 20;

export interface BuildConsoleProps {
  job?: StudioJob | null;
  revision?: number;
  busy?: boolean;
  error?: string;
  context?: string;
  configuration?: unknown;
  labels?: Record<string, string>;
  onFocusParameter?: (fieldId: string) => void;
  fieldTable?: readonly FieldTableEntry[];
  catalog?: CharactersCatalog;
  // A line of the studio's own (a saved file, say); each new key adds it once.
  notice?: { key: number; row: ConsoleRow } | null;
}

// The label table of every console, one for the process: the fixed labels,
// then the text catalogue's fields, then the maker table's.
const CONSOLE_LABELS = consoleLabelTable(FIELDS, MAKER_FIELD_TABLE);

// `fieldTable`: the fields a failure's text may name (its parameter links);
// `catalog`: the fields whose option labels name a value.
export function BuildConsole({ job, busy = false, error, context, configuration, labels = {}, onFocusParameter, fieldTable = MAKER_FIELD_TABLE, catalog = FIELDS, notice }: BuildConsoleProps) {
  const [rows, setRows] = useState<ConsoleRow[]>([{ level: 'INFO', message: READY_TEXT }]);
  const assets = useRef(new AssetVersions());
  const baseline = useRef<Map<string, string> | null>(null);
  const table = CONSOLE_LABELS;
  const labelsRef = useRef(labels);
  labelsRef.current = labels;

  const flattened = useMemo(() => flattenConfiguration(configuration, assets.current), [configuration]);
  const flattenedKey = useMemo(() => JSON.stringify([...flattened]), [flattened]);
  useEffect(() => {
    if (baseline.current === null) {
      baseline.current = flattened;
      return undefined;
    }
    const timer = setTimeout(() => {
      const added = parameterRows(baseline.current ?? new Map(), flattened, labelsRef.current, table, catalog);
      baseline.current = flattened;
      if (added.length) setRows((old) => [...old, ...added]);
    }, QUIET_PERIOD_MS);
    return () => clearTimeout(timer);
    // The flattened text decides; a new object with the same content is no change.
  }, [flattenedKey]);

  const state = buildState(job, busy, error, context);
  const stateKey = buildStateKey(state);
  // A new build state adds its rows while the console renders, so that they
  // come in the commit that brings the state, not in a second one after it.
  const [loggedStateKey, setLoggedStateKey] = useState(() => buildStateKey(buildState(null, false, undefined, undefined)));
  if (stateKey !== loggedStateKey) {
    setLoggedStateKey(stateKey);
    const added = buildRows(state);
    if (added.length) setRows((old) => [...old, ...added]);
  }

  const noticeKey = notice?.key;
  useEffect(() => {
    if (notice) setRows((old) => [...old, notice.row]);
  }, [noticeKey]);

  // The log only grows: its lines are drawn again when they or the shown
  // failure change, not at every build step and edit of the page.
  const failure = state.failure;
  const lines = useMemo(
    () =>
      rows.map((row, index) => {
        const links = onFocusParameter && (row.level === 'WARN' || row.level === 'ERROR') ? parameterLinks(row.message, fieldTable) : [];
        const alert = row.level === 'ERROR' && failure !== '' && row.message === failure && index === lastIndexOf(rows, row.message);
        return (
          // The alert role sits on the message: a list item must stay a list item.
          <li key={index} className={`build-console-row level-${row.level.toLowerCase()}`}>
            <span className="build-console-line">{lineNumber(index)}</span>
            <span className="build-console-level">{row.level}</span>
            <span className="build-console-message" role={alert ? 'alert' : undefined}>
              {row.message}
            </span>
            {links.map((link) => (
              <button key={link.id} type="button" className="build-console-link" onClick={() => onFocusParameter?.(link.id)}>
                Chỉnh {link.label}
              </button>
            ))}
          </li>
        );
      }),
    [rows, failure, onFocusParameter, fieldTable],
  );

  const list = useRef<HTMLOListElement>(null);
  const stick = useRef(true);
  // Where the log last scrolled itself: a scroll event that finds it there
  // (or lower) is its own, arriving after more lines came; only a move
  // above it is the user's.
  const followedTo = useRef(0);
  const follow = () => {
    const node = list.current;
    if (!node || !stick.current) return;
    node.scrollTop = node.scrollHeight;
    followedTo.current = node.scrollTop;
  };
  // Scrolled in the frame that first paints the new lines, before its
  // paint: read in the commit, the log's height would lay the page out
  // while a build's answer is still being taken up.
  useLayoutEffect(() => {
    if (!stick.current) return;
    const frame = requestAnimationFrame(follow);
    return () => cancelAnimationFrame(frame);
  }, [rows]);
  // Lines that came while the studio was out of sight are followed when it
  // shows again: a hidden log cannot scroll.
  useEffect(() => {
    const node = list.current;
    if (!node || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(follow);
    observer.observe(node);
    return () => observer.disconnect();
  }, []);

  return (
    <section className="build-console" aria-label="Bảng thông báo">
      <header className="build-console-head">
        <span>Console</span>
        <span>{rows.length} dòng</span>
      </header>
      {/* The log scrolls: it takes the focus, so the keys can scroll it too. */}
      <ol
        ref={list}
        className="build-console-rows"
        tabIndex={0}
        aria-label="Dòng thông báo"
        onScroll={(event) => {
          const node = event.currentTarget;
          if (node.scrollHeight - node.scrollTop - node.clientHeight <= STICK_TO_BOTTOM_PX) {
            stick.current = true;
            followedTo.current = node.scrollTop;
          } else if (node.scrollTop < followedTo.current) {
            stick.current = false;
          }
        }}
      >
        {lines}
      </ol>
    </section>
  );
}

function lastIndexOf(rows: ConsoleRow[], message: string): number {
  for (let i = rows.length - 1; i >= 0; i--) if (rows[i].message === message) return i;
  return -1;
}
