// The timetable product of the production studio ("Thời khóa biểu"): the
// board's settings in the inspector's tabs, the printer choice, stickers
// sent over from the maker, the 3-D view of the native build and the STL and
// 3MF exports. Builds run through the native timetable commands on the
// desktop and the service's "timetable" jobs in a browser; a robot
// timetable is built in the page. The studio core holds the design, builds,
// exports, history, files and checkpoint.
import { OFFLINE_DESIGN_TEXT } from '../designs/useDesignCheckpoint';
import { useEffect, useMemo } from 'react';
import { errorText, isDesktopHost } from '../native/bridge';
import { buildLocalTimetable, cancelLocalTimetable, exportLocalTimetable, exportStl, releaseLocalTimetable, type Connection } from '../native/builders';
import type { DecodedPart } from '../native/containers';
import { exportReplyBytes } from '../maker/makerLogic';
import { productAllowed, useExperiencePolicy, type CharacterProduct } from '../policy/experience';
import { platesSideBySide } from '../print/printFiles';
import type { PrintPart } from '../print/printLayout';
import { BuildConsole } from '../studio/BuildConsole';
import { ExportButtons, ExportStep, HistoryButtons, ResetButton, studioData } from '../studio/StudioButtons';
import { ComponentInspector } from '../studio/ComponentInspector';
import { ColourInput, FileButton, NumberSlider } from '../studio/inputs';
import { FAILURE_FALLBACK, useStudioCore, type Built } from '../studio/studioCore';
import {
  checkDocument,
  designRules,
  documentFileName,
  type ManufacturingDocument,
} from '../manufacturing/characterDesign';
import { designFileSpec, newManufacturingDocument } from '../manufacturing/ManufacturingStudio';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { ModelViewer } from '../viewer/ModelViewer';
import type { ViewerPart } from '../viewer/viewerTypes';
import { SettingsEditor, type SettingPath } from './SettingsEditor';
import {
  KEY_LABELS,
  MACHINES,
  PATH_LABELS,
  TAB_NAMES,
  bedSizeOf,
  browserBuildProblem,
  exportName,
  inspectorTabs,
  labelOf,
  placedStickerCount,
  recolour,
  removeAt,
  setAt,
  takeMakerSticker,
  type Machine,
  type StickerMeshes,
} from './timetableLogic';
import { defaultSettings, type SettingValue, type TimetableSettings } from './timetableTable';
import { ROBOT_MEASUREMENTS, ROBOT_NOTE, buildRobotPreview, exportRobotProject, robotFileName, type ImportedTimetable } from './robotTimetable';

export const STICKER_EVENT = 'kvt:maker-sticker';
const CONSOLE_LABELS = { ...KEY_LABELS, ...PATH_LABELS };
const EXPORT_TYPES = { stl: 'model/stl', '3mf': 'model/3mf', svg: 'image/svg+xml' } as const;

const isTimetable = (document: unknown) => (document as { product?: unknown } | null)?.product === 'timetable';

function robotOf(doc: ManufacturingDocument): ImportedTimetable | undefined {
  return doc.importedTimetable as ImportedTimetable | undefined;
}

export interface TimetableStudioProps {
  active: boolean;
  onProductChange?: (product: CharacterProduct) => void;
}

export function TimetableStudio({ active, onProductChange }: TimetableStudioProps) {
  const policy = useExperiencePolicy();
  const core = useStudioCore<ManufacturingDocument, DecodedPart>({
    kind: 'manufacturing',
    newDocument: () => newManufacturingDocument('timetable'),
    check: (document) => checkDocument(document, designRules()),
    scope: { summary: (summary) => summary.name === 'timetable', document: isTimetable },
    savingOn: (d) => d.revision > 0,
    builder: {
      native: async (d, { jobId, connection }) => {
        const request = { settings: d.settings, machine: d.machine, stickers: d.stickers };
        const reply = (await buildLocalTimetable({ connection, request, projectId: d.id, jobId })) as Record<string, unknown>;
        return {
          parts: (reply.parts ?? []) as DecodedPart[],
          formats: ['stl', '3mf'],
          warnings: Array.isArray(reply.warnings) ? reply.warnings : [],
          measurements: reply.measurements,
        };
      },
      online: (d) => ({
        operation: 'timetable',
        parameters: { settings: d.settings, machine: d.machine, stickers: d.stickers },
        refused: browserBuildProblem(d.settings as TimetableSettings),
      }),
      // A robot timetable is built here at once: its parts and the name.
      local: (d) => {
        const robot = robotOf(d);
        if (!robot) return null;
        return { parts: buildRobotPreview(robot) as unknown as DecodedPart[], formats: ['3mf'], warnings: [], measurements: ROBOT_MEASUREMENTS };
      },
      cancel: cancelLocalTimetable,
      release: releaseLocalTimetable,
    },
    builds: {
      active,
      delay: (key, d) => (key.startsWith('text:') ? 700 : key.startsWith('value:') ? 250 : isDesktopHost() || d.importedTimetable ? 50 : 250),
      withoutConnection: (d) => Boolean(d.importedTimetable),
    },
    historyKey: (d) => `${d.id}:timetable`,
    clearOnFailure: true,
    cancelAtOnce: true,
    // The native timetable commands fail with `{code, message}`; the message says what went wrong.
    commandMessages: true,
  });
  const { doc, docRef, change, job, parts, busy, connection } = core;
  const robot = robotOf(doc);

  // ---- Settings -------------------------------------------------------------

  const setSetting = (path: SettingPath, value: unknown, group: string) => change((d) => ({ ...d, settings: setAt(d.settings, path, value) }), group);
  const removeItem = (listPath: SettingPath, index: number) =>
    change((d) => ({ ...d, settings: removeAt(d.settings, listPath, index) }), `value:${labelOf(listPath)}`);

  // Stickers sent over by the maker studio.
  const allowed = productAllowed('timetable', policy);
  useEffect(() => {
    if (!allowed) return undefined;
    const take = (event: Event) => {
      try {
        const d = docRef.current;
        const next = takeMakerSticker((event as CustomEvent).detail, d.stickers as StickerMeshes, d.settings as TimetableSettings);
        core.ticket.current += 1;
        change((old) => ({ ...old, stickers: next.stickers, settings: next.settings }));
        core.resetBuild();
        core.setError('');
        onProductChange?.('timetable');
      } catch (failure) {
        core.setError(errorText(failure, FAILURE_FALLBACK, { useCommandMessage: true }));
      }
    };
    window.addEventListener(STICKER_EVENT, take);
    return () => window.removeEventListener(STICKER_EVENT, take);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [allowed, change, onProductChange]);

  // ---- Exports --------------------------------------------------------------

  const runExport = async (format: 'stl' | '3mf' | 'svg') => {
    const shown = docRef.current;
    const held = robotOf(shown);
    await core.runExport({
        format,
        type: EXPORT_TYPES[format],
        plain: Boolean(held),
        bytes: async (built: Built<DecodedPart, never>) => {
          if (held) return exportRobotProject(held);
          // The service's file of the shown job outside the desktop; the
          // builder's 3MF project on the desktop.
          if (format === 'stl' || !core.desktop) return exportReplyBytes(await exportStl(format, built.parts, true, () => core.serviceArtifact(built.job.jobId, format)));
          core.nativeJob.current = built.job.jobId;
          try {
            return exportReplyBytes(await exportLocalTimetable({ connection: connection as Connection, projectId: shown.id, jobId: built.job.jobId }));
          } finally {
            if (core.nativeJob.current === built.job.jobId) core.nativeJob.current = null;
          }
        },
        name: (built) => (held ? robotFileName(shown.revision) : exportName(built.job.revision, format)),
        // An STL never holds the loose pieces beside the board: one STL per bed.
        layout: (built) => (format === 'stl' ? platesSideBySide(built.parts as PrintPart[], bedSizeOf(shown.machine as Machine)) : null),
      });
  };

  // ---- Design file ------------------------------------------------------------

  const openDocument = (file: File) => core.openFile(file, designFileSpec(policy, onProductChange));

  // The template's settings while its design is open, else the defaults;
  // a robot timetable gets back its colours and name style as opened.
  const restoreDefaults = () => {
    core.setError('');
    const base = core.templateBaseline();
    const settings = base && base.product === 'timetable' ? structuredClone(base.settings) : defaultSettings();
    const opened = core.opened();
    const style = opened?.id === doc.id ? robotOf(opened) : undefined;
    change((d) => {
      const current = robotOf(d);
      const restyled = current && style ? { ...current, colors: [...style.colors], textSize: style.textSize, textColor: style.textColor } : current;
      return { ...d, settings, ...(restyled ? { importedTimetable: restyled } : {}) };
    });
  };

  const setRobot = (update: (r: ImportedTimetable) => ImportedTimetable, key: string) =>
    change((d) => (robotOf(d) ? { ...d, importedTimetable: update(robotOf(d)!) } : d), key);

  const configured = core.configuration;
  const fieldLabels = { ...CONSOLE_LABELS, ...core.templateLabels };

  // ---- View -------------------------------------------------------------------

  const settings = doc.settings as TimetableSettings;
  const viewerParts = useMemo(() => recolour(parts, settings) as unknown as ViewerPart[], [parts, settings]);
  const mau = (settings.mau ?? {}) as Record<string, SettingValue>;
  const tabs = inspectorTabs(settings);
  const stickerCount = placedStickerCount(settings);

  return (
    <section
      className="timetable-studio"
      {...studioData('timetable', active, core)}
      data-part-colours={viewerParts.map((p) => String(p.color).toLowerCase()).join(' ')}
    >
      <header className="timetable-header">
        <p className="eyebrow">SẢN XUẤT / THỜI KHÓA BIỂU</p>
        <h2>Thời khóa biểu</h2>
        <p className="timetable-status" data-testid="timetable-status">
          {`Revision ${doc.revision} · ${core.checkpointStatus || OFFLINE_DESIGN_TEXT}`}
        </p>
        <div className="timetable-actions">
          <HistoryButtons history={core.history} busy={busy} />
          <ResetButton onReset={restoreDefaults} />
          <button type="button" data-testid="timetable-build" disabled={(!connection && !robot) || busy} onClick={() => void core.build()}>
            {core.building ? 'Đang dựng…' : 'Dựng sản phẩm'}
          </button>
          <button type="button" onClick={() => void core.saveDocument(documentFileName('timetable'))}>
            Lưu thiết kế
          </button>
          <FileButton label="Mở bộ sản phẩm" accept=".kvtmanufacture,.json" testId="timetable-open" onFile={(file) => void openDocument(file)} />
          <TemplateGalleryButton app="timetable" busy={busy} capture={() => docRef.current} apply={core.applyTemplate} />
        </div>
      </header>
      <div className="timetable-body">
        <div className="timetable-stage">
          <ModelViewer
            parts={viewerParts}
            loading={core.building && job?.status !== 'succeeded'}
            active={active}
            bedSize={bedSizeOf(doc.machine as Machine)}
            onPrintLayout={core.onPrintLayout}
          />
          <div className="timetable-export-row">
            <ExportButtons studio="timetable" job={job} enabled={() => core.exportable} onExport={(format) => void runExport(format)} without={robot ? ['stl', 'svg'] : []} />
            <ExportStep studio="timetable" step={core.exportStep} />
            {busy && job?.status === 'running' ? (
              <button type="button" onClick={core.cancel}>
                Hủy
              </button>
            ) : null}
          </div>
          <BuildConsole
            job={job}
            revision={doc.revision}
            busy={core.building}
            notice={core.notice}
            error={core.error}
            configuration={settings}
            labels={fieldLabels}
            fieldTable={[]}
          />
        </div>
        {robot ? (
          <RobotControls robot={robot} busy={busy} onChange={setRobot} />
        ) : (
          <div className="timetable-controls">
            <div className="settings-field">
              <label htmlFor="timetable-machine">Máy in thời khóa biểu</label>
              <select
                id="timetable-machine"
                value={doc.machine}
                disabled={busy}
                onChange={(e) => change((d) => ({ ...d, machine: e.target.value as Machine }))}
              >
                {MACHINES.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </div>
            <p className="timetable-stickers">{`${stickerCount} sticker từ Maker. Chỉnh vị trí, xoay và tỷ lệ trong mục Trang trí.`}</p>
            <ComponentInspector key={doc.id} model="timetable" hideGeneral configuration={configured}>
              {tabs.map((tab) => (
                <details key={tab.key}>
                  <summary>{tab.name}</summary>
                  <SettingsEditor path={[tab.key]} value={settings[tab.key]} onChange={setSetting} onRemove={removeItem} />
                  {tab.extra.map((key) => (
                    <details key={key} className="settings-section" data-setting={key}>
                      <summary>{TAB_NAMES[key] ?? labelOf([key])}</summary>
                      <SettingsEditor path={[key]} value={settings[key]} onChange={setSetting} onRemove={removeItem} />
                    </details>
                  ))}
                  {tab.colours.length > 0 ? (
                    <details className="settings-section" data-setting="mau">
                      <summary>Màu thành phần</summary>
                      {tab.colours.map((key) =>
                        key === 'buoi' ? (
                          <SettingsEditor key={key} path={['mau', 'buoi']} value={mau.buoi} onChange={setSetting} />
                        ) : (
                          <div key={key} className="settings-field" data-setting={`mau.${key}`}>
                            <label htmlFor={`timetable-mau-${tab.key}-${key}`}>{labelOf(['mau', key])}</label>
                            <ColourInput
                              id={`timetable-mau-${tab.key}-${key}`}
                              value={String(mau[key] ?? '#000000')}
                              onChange={(e) => setSetting(['mau', key], e.target.value, `value:${labelOf(['mau', key])}`)}
                            />
                          </div>
                        ),
                      )}
                    </details>
                  ) : null}
                </details>
              ))}
            </ComponentInspector>
          </div>
        )}
      </div>
    </section>
  );
}

interface RobotControlsProps {
  robot: ImportedTimetable;
  busy: boolean;
  onChange: (update: (r: ImportedTimetable) => ImportedTimetable, key: string) => void;
}

// The robot timetable's own controls: the name, its size and the colours.
function RobotControls({ robot, busy, onChange }: RobotControlsProps) {
  return (
    <div className="timetable-controls" data-testid="robot-controls">
      <details open className="settings-section">
        <summary>Tên học sinh</summary>
        <div className="settings-field">
          <label htmlFor="robot-name">Tên học sinh</label>
          <input
            id="robot-name"
            type="text"
            maxLength={50}
            value={robot.text}
            disabled={busy}
            onChange={(e) => onChange((r) => ({ ...r, text: e.target.value.slice(0, 50) }), 'text:Tên học sinh')}
          />
        </div>
        <NumberSlider
          label="Cỡ chữ (mm)"
          value={robot.textSize}
          min={2}
          max={7}
          step={0.5}
          disabled={busy}
          onChange={(v) => onChange((r) => ({ ...r, textSize: v }), 'value:Cỡ chữ (mm)')}
        />
      </details>
      <details open className="settings-section">
        <summary>Màu vật liệu</summary>
        {robot.colors.map((colour, i) => (
          <div key={i} className="settings-field">
            <label htmlFor={`robot-colour-${i}`}>{`Màu ${i + 1}`}</label>
            <ColourInput
              id={`robot-colour-${i}`}
              value={colour}
              onChange={(e) => {
                const value = e.target.value;
                onChange((r) => ({ ...r, colors: r.colors.map((c, j) => (j === i ? value : c)) }), `value:Màu ${i + 1}`);
              }}
            />
          </div>
        ))}
      </details>
      <p className="timetable-robot-note">{ROBOT_NOTE}</p>
    </div>
  );
}
