// The maker studio page "Maker · Studio ảnh": load a picture, edit its colour
// areas in 2-D, choose the product and its settings, see it in 3-D, and
// export STL, 3MF or SVG. The studio core holds the document, the builds
// (the native maker commands on the desktop, "maker" service jobs in a
// browser), exports, history, files and checkpoint; this page keeps its
// picture pipeline, 2-D preview builds, colour capacity, form and profiles.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText, isDesktopHost, keptMeshExport, saveJsonFile } from '../native/bridge';
import { buildLocalMaker, cancelLocalMaker, exportLocalMaker, exportStl, releaseLocalMaker, type Connection } from '../native/builders';
import { useServiceContext } from '../settings/ServiceContext';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { INSTALLED_FONT_REFUSED, usesInstalledFont } from '../service/onlineBuild';
import { STUDIO_JOB_CANCELLED_TEXT } from '../service/serviceClient';
import { BuildConsole } from '../studio/BuildConsole';
import { ExportButtons, ExportStep, GlyphFixButton, HistoryButtons, ResetButton, StaleModelNote, UnprintableFixButton, studioData } from '../studio/StudioButtons';
import { FileButton } from '../studio/inputs';
import { useAutoBuildTimer } from '../studio/autoBuildTimer';
import { useKeptWhile, useStableHandlers } from '../studio/keptProps';
import { CANCELLED_TEXT, FAILURE_FALLBACK, useStudioCore, withoutCharacters } from '../studio/studioCore';
import { ModelViewer } from '../viewer/ModelViewer';
import type { ViewerPart } from '../viewer/viewerTypes';
import { MakerFieldPanel, partsShown } from './MakerFieldPanel';
import { PictureEditor, type EditorTool } from './PictureEditor';
import {
  addProfiles,
  documentFileName,
  loadStoredProfiles,
  newDocument,
  readDesignText,
  readProfiles,
  readProfilesText,
  PACK_INVALID,
  storeProfiles,
  validateDocument,
  DEFAULT_FONT,
  DEFAULT_TEXT,
  type MakerDocument,
  type MakerProfile,
  type Picture,
} from './makerDocument';
import {
  clampColours,
  colourCapacity,
  coloursLoweredText,
  colourSlotProblem,
  consoleConfiguration,
  consoleLabels,
  fullBuildDelay,
  recolourParts,
  rescaleEdits,
  rescaleHeightKeys,
  resolutionHolding,
  valuesForMode,
  assemblyOffsets,
  type AssemblyResult,
  PREVIEW_BUILD_DELAY_MS,
  presetValues,
  exportReplyBytes,
  EXPORT_TYPES,
  type Edit,
  type MakerLayers,
  type MakerPart,
  partKey,
  selectedPart,
  selectionOf,
  type PartSelection,
} from './makerLogic';
import { MODENAME, PRESETS, V, type Values } from './makerTable';
import { PictureExtras } from './PictureExtras';
import failureTexts from '../native/failureTexts.json';
import { MESH_TOO_LARGE, meshFileProblem } from './meshFile';
import { bytesBase64 } from './base64';
import { readPictureFile, shrinkPicture } from './picture';
import { usePictureAddress } from './pictureAddress';

const NO_COLOURS: string[] = [];
const NO_LAYER_COLOURS: Record<string, string> = {};

export const NO_PICTURE_TEXT = 'Tải ảnh trong mục Ảnh nguồn để bắt đầu chỉnh sửa.';
// A build that failed for the amount of detail: what the user can change.
export const TOO_DETAILED_ADVICE =
  'Mẫu quá chi tiết để dựng (vượt giới hạn tam giác hoặc đường viền). Giảm “Số màu của mẫu”, tăng “Gộp mảng vụn” hoặc giảm “Độ phân giải xử lý” rồi dựng lại.';
const TOO_DETAILED = new Set(
  (['TOO_MANY_TRIANGLES', 'GEOMETRY_LIMIT', 'MAKER_CONTOUR_COMPLEXITY_LIMIT', 'TOO_MANY_MAKER_CONTOURS', 'MAKER_PREVIEW_LIMIT', 'NATIVE_JS_OUTPUT_LIMIT'] as const).map(
    (code) => failureTexts.codes[code],
  ),
);
const MAX_DOCUMENT_BYTES = 12_582_912;
// What every maker build offers, from its start: the export row keeps its
// buttons while a build runs and after one fails.
const MAKER_FORMATS = ['stl', '3mf', 'svg'];

// What a maker build gives beside its parts: the clicky's assembly, the
// palette of the colour areas and the processed picture.
interface MakerBuilt {
  assembly: AssemblyResult | null;
  palette: string[] | null;
  preview: Picture | null;
}

interface Held {
  id: string;
  picture: Picture;
  file?: File;
}

// What the edit history keeps of the page beside the document.
interface HistoryKept {
  held: Held | null;
  preview: Picture | null;
  preset: number | null;
}

export interface MakerStudioProps {
  active: boolean;
}

// The builder's request for a design, its colour count held to the capacity.
function makerRequest(d: MakerDocument, capacity: number): Record<string, unknown> {
  const request: Record<string, unknown> = {
    mode: d.mode,
    machine: d.machine,
    values: clampColours(d.values, capacity),
    image: d.source,
    edits: d.edits,
    layers: d.layers,
    mesh: d.mesh,
    text: d.text,
  };
  if (d.mode === 'clicky' && d.assembly) request.assembly = d.assembly;
  return request;
}

function builtOf(reply: Record<string, unknown>): MakerBuilt {
  return {
    assembly: assemblyOf(reply.assembly),
    palette: paletteOf(reply),
    preview: reply.preview ? (reply.preview as Picture) : null,
  };
}

export function MakerStudio({ active }: MakerStudioProps) {
  const [capacityChoice, setCapacityChoice] = useState(4);
  const [view, setView] = useState<'2d' | '3d'>('2d');
  const [palette, setPalette] = useState<string[] | null>(null);
  // The picture the 2-D preview shows; its address is made off the render.
  const [previewPicture, showPicture] = useState<Picture | null>(null);
  const [previewedRevision, setPreviewedRevision] = useState(-1);
  const [previewing, setPreviewing] = useState(false);
  const [resizing, setResizing] = useState(false);
  const [tool, setTool] = useState<EditorTool>('none');
  const [targetColour, setTargetColour] = useState(0);
  const [brush, setBrush] = useState(8);
  const [press, setPress] = useState(0);
  const [seeThrough, setSeeThrough] = useState(false);
  const [selection, setSelection] = useState<PartSelection | null>(null);
  const [selectionToken, setSelectionToken] = useState(0);
  // An input method composing text in "Chữ Maker": automatic builds wait.
  const [composing, setComposing] = useState(false);
  // The last picture that could not be read, and the revision it failed
  // at: any later change of the design means the user has moved on.
  const [pictureError, setPictureError] = useState<{ message: string; attempt: number; revision: number } | null>(null);
  const [readingPicture, setReadingPicture] = useState(false);
  // The extra model file last refused, said beside its input the same way.
  const [meshError, setMeshError] = useState<{ message: string; revision: number } | null>(null);
  // The field the console last asked for (a number box under a template configuration).
  const [focusedField, setFocusedField] = useState<string | null>(null);
  const [presetIndex, setPresetIndex] = useState<number | null>(null);
  const [profiles, setProfiles] = useState<MakerProfile[]>(() => loadStoredProfiles());
  const [profileName, setProfileName] = useState('Mẫu của tôi');
  const held = useRef<Held | null>(null);
  const capacityNow = useRef(4);
  const previewNow = useRef(previewPicture);
  previewNow.current = previewPicture;
  const presetNow = useRef(presetIndex);
  presetNow.current = presetIndex;

  // A design that takes the page keeps the capacity the user chose for the
  // printer (a colour count above it is lowered, visibly, as any other);
  // its picture is the one held for a new working resolution. Undo and
  // redo bring back the first-loaded picture, 2-D preview and preset of
  // their revision, so that "Xem ảnh gốc" and a new resolution start from
  // the picture that revision had.
  const replaced = (next: MakerDocument, how: 'open' | 'history', kept?: unknown) => {
    const page = how === 'history' ? (kept as HistoryKept | undefined) : undefined;
    if (page) {
      held.current = page.held ? { ...page.held, id: next.id } : null;
      setPresetIndex(page.preset);
    } else if (how === 'open') {
      held.current = next.source ? { id: next.id, picture: next.source } : null;
    }
    showPicture(page?.preview ?? next.source);
    setPreviewedRevision(-1);
  };

  const core = useStudioCore<MakerDocument, MakerPart, MakerBuilt>({
    kind: 'maker',
    newDocument: () => newDocument(crypto.randomUUID()),
    check: validateDocument,
    savingOn: (d) => !!d.source,
    builder: {
      native: async (d, { jobId, connection }) => {
        const reply = (await buildLocalMaker({ connection, request: makerRequest(d, capacityNow.current), projectId: d.id, jobId })) as Record<string, unknown>;
        return {
          parts: (reply.parts ?? []) as MakerPart[],
          formats: MAKER_FORMATS,
          warnings: reply.warnings as unknown[],
          measurements: reply.measurements,
          extra: builtOf(reply),
        };
      },
      online: (d) => ({
        operation: 'maker',
        parameters: makerRequest(d, capacityNow.current),
        refused: usesInstalledFont([d.text.font]) ? INSTALLED_FONT_REFUSED : null,
      }),
      readOnline: (reply) => ({ parts: (reply.parts ?? []) as MakerPart[], extra: builtOf(reply) }),
      cancel: cancelLocalMaker,
      release: releaseLocalMaker,
    },
    builds: {
      active: active && view === '3d',
      when: (d) => !!d.source && !composing && !resizing,
      delay: (key) => fullBuildDelay(key, isDesktopHost()),
    },
    cancelledText: STUDIO_JOB_CANCELLED_TEXT,
    jobFormats: MAKER_FORMATS,
    cancelledMark: CANCELLED_TEXT,
    oneNativeJob: true,
    replaced,
    historyState: (): HistoryKept => ({ held: held.current, preview: previewNow.current, preset: presetNow.current }),
    glyphText: (d) => ({ text: d.text.s, font: d.text.font }),
  });
  const { doc, docRef, change, job, parts, connection, busy, desktop, setError, notify } = core;
  const { connection: service } = useServiceContext();
  // A new picture, mode or profile: no build and no palette of the old one.
  const resetBuild = () => {
    core.resetBuild();
    setPalette(null);
  };
  const builtRevision = core.builtRevision;
  const assemblyResult = core.extra?.assembly ?? null;

  const capacity = colourCapacity(doc.machine, capacityChoice);
  capacityNow.current = capacity;
  const picture = doc.source;

  // A build shown (or brought back by undo) brings its palette and its
  // processed picture; the clicky's press starts released. The palette and
  // press are taken over while the page renders, so that they come in the
  // build's own commit rather than in a second render of the whole page
  // after it; the picture's address follows when it is made.
  const shownExtra = core.extra;
  const [extraTaken, setExtraTaken] = useState(shownExtra);
  if (extraTaken !== shownExtra) {
    setExtraTaken(shownExtra);
    if (shownExtra) {
      setPalette(shownExtra.palette);
      setPress(0);
    }
  }
  const shownPreview = shownExtra?.preview ?? null;
  useEffect(() => {
    if (shownPreview) showPicture(shownPreview);
  }, [shownPreview]);
  // A picture that cannot be shown (a malformed one in a build's reply)
  // says what failed; the last preview stays.
  const preview = usePictureAddress(previewPicture, setError) ?? '';

  // A colour count above the capacity is lowered as a change of its own,
  // said in the console, and undone by "Quay lại".
  useEffect(() => {
    const k = Number(doc.values.k);
    if (k <= capacity) return;
    notify({ level: 'WARN', message: coloursLoweredText(k, capacity) });
    change((d) => ({ ...d, values: clampColours(d.values, capacity) }));
  }, [capacity, doc.values.k, change, notify]);

  useEffect(() => {
    if (profiles.length > 0 || window.localStorage.getItem('kvt-maker-profiles')) storeProfiles(profiles);
  }, [profiles]);

  const clearSelection = () => {
    setSelection(null);
  };
  // A picked part belongs to one design in one mode.
  useEffect(clearSelection, [doc.id, doc.mode]);

  // Values lowered to a capacity as part of the change that needs it, said
  // in the console so that the user sees it and can undo it.
  const loweredTo = (values: Values, limit: number): Values => {
    const next = clampColours(values, limit);
    if (next.k !== values.k) notify({ level: 'WARN', message: coloursLoweredText(Number(values.k), Number(next.k)) });
    return next;
  };
  const lowered = (values: Values) => loweredTo(values, capacity);

  // The desktop's 2-D preview: the processed picture and its palette, no
  // model. It holds the page's native job slot, so that "Hủy" and any
  // edit stop it as they stop a build.
  const previewedSource = useRef<Picture | null>(null);
  const runPreview = async () => {
    const d = docRef.current;
    if (!connection || !d.source || busy || resizing || core.nativeJob.current) return;
    const jobId = crypto.randomUUID();
    core.nativeJob.current = jobId;
    const ticket = ++core.ticket.current;
    core.setBusy(true);
    setPreviewing(true);
    const current = () => core.ticket.current === ticket && docRef.current.id === d.id && docRef.current.revision === d.revision;
    try {
      const request = { mode: d.mode, values: clampColours(d.values, capacity), image: d.source, edits: d.edits, layers: {} };
      const reply = (await buildLocalMaker({ connection, request, projectId: d.id, jobId, imageOnly: true })) as Record<string, unknown>;
      if (current()) {
        if (reply.preview) showPicture(reply.preview as Picture);
        setPalette(paletteOf(reply));
        setPreviewedRevision(d.revision);
        previewedSource.current = d.source;
      }
    } catch (failure) {
      if (current()) setError(errorText(failure, FAILURE_FALLBACK));
    } finally {
      if (core.nativeJob.current === jobId) core.nativeJob.current = null;
      core.setBusy(false);
      setPreviewing(false);
    }
  };

  useAutoBuildTimer({
    key: `${doc.id}:${doc.revision}`,
    enabled: desktop && active && view === '2d' && !!connection && !!picture && !resizing && previewedRevision !== doc.revision,
    // A batch stopped by "Hủy bộ ảnh" may still hold the native slot.
    busy: busy || core.nativeJob.current !== null,
    // A new picture has no changes to wait for; edits and settings do.
    delay: picture === previewedSource.current ? PREVIEW_BUILD_DELAY_MS : 0,
    action: () => void runPreview(),
  });

  // ---- Picture loading ------------------------------------------------------

  const resolution = Number(doc.values.res) || 520;

  // A picture that cannot be read is said beside its input, every time;
  // the refusal is also the answer, for the panel that handed the file over.
  const loadPicture = async (file: File): Promise<string | null> => {
    setReadingPicture(true);
    try {
      const next = await readPictureFile(file, resolution);
      held.current = { id: doc.id, picture: next, file };
      setPictureError(null);
      setView('2d');
      showPicture(next);
      change((d) => ({ ...d, source: next, fileName: file.name, edits: [], layers: {}, mesh: null }));
      setTargetColour(0);
      resetBuild();
      setError('');
      return null;
    } catch (failure) {
      const message = errorText(failure, FAILURE_FALLBACK);
      setPictureError((old) => ({ message, attempt: (old?.attempt ?? 0) + 1, revision: docRef.current.revision }));
      notify({ level: 'ERROR', message });
      return message;
    } finally {
      setReadingPicture(false);
    }
  };

  // The working resolution the held picture was last made at.
  const lastResolution = useRef(resolution);

  // A picture tool's result: the new working and first-loaded picture,
  // without a file, at a working resolution that holds it (the result is
  // already at that size, so nothing is made again).
  const applyToolResult = (next: Picture) => {
    const res = resolutionHolding(next, String(docRef.current.values.res));
    held.current = { id: doc.id, picture: next };
    lastResolution.current = Number(res);
    showPicture(next);
    change((d) => ({ ...d, source: next, fileName: `ai-${d.fileName}`, edits: [], layers: {}, values: { ...d.values, res } }));
    resetBuild();
    setError('');
  };

  // A new working resolution remakes the working picture from the held file.
  useEffect(() => {
    if (lastResolution.current === resolution) return;
    lastResolution.current = resolution;
    const base = held.current;
    if (!base || base.id !== doc.id) return;
    setResizing(true);
    // A picture tool's result has no file: it can only be made smaller.
    (base.file ? readPictureFile(base.file, resolution) : Promise.resolve().then(() => shrinkPicture(base.picture, resolution)))
      .then((next) => {
        const old = docRef.current.source;
        if (!old || (old.width === next.width && old.height === next.height && old.rgba === next.rgba)) return;
        showPicture(next);
        change((d) => ({ ...d, source: next, edits: rescaleEdits(d.edits, old, next), layers: rescaleHeightKeys(d.layers, old, next) }));
      })
      .catch((failure) => setError(errorText(failure, FAILURE_FALLBACK)))
      .finally(() => setResizing(false));
  }, [resolution, doc.id, change]);

  // ---- Values, layers, mode -------------------------------------------------

  const setValue = (id: string, value: Values[string], key: string) => {
    const next = id === 'k' ? Math.max(1, Math.min(capacity, Number(value))) : value;
    change((d) => ({ ...d, values: { ...d.values, [id]: next } }), key);
  };

  const setLayers = (layers: MakerLayers, recolour: boolean) => {
    if (recolour && parts.length > 0) {
      const result = recolourParts(parts, layers, capacity);
      if ('error' in result) {
        setError(result.error);
        return;
      }
      core.setParts(result.parts);
      core.setBuiltRevision(doc.revision + 1);
      core.setJob((j) => (j ? { ...j, revision: doc.revision + 1 } : j));
      core.setStale(true);
    }
    change((d) => ({ ...d, layers }), `part:${selection?.key ?? 'material'}`);
  };

  const setMode = (mode: string) => {
    setPresetIndex(null);
    core.forgetTemplate();
    change((d) => ({ ...d, mode, values: valuesForMode(d.values, mode), templateConfig: null }));
    resetBuild();
  };

  // The keychain's extra model travels with the design as Base64.
  const setMesh = async (file: File | null) => {
    if (!file) {
      change((d) => ({ ...d, mesh: null, values: { ...d.values, impOn: false } }));
      return;
    }
    const bytes = file.size > 2_097_152 ? null : new Uint8Array(await file.arrayBuffer());
    const problem = bytes ? meshFileProblem(file.name, bytes) : MESH_TOO_LARGE;
    if (!bytes || problem) {
      setMeshError({ message: problem ?? MESH_TOO_LARGE, revision: docRef.current.revision });
      notify({ level: 'ERROR', message: problem ?? MESH_TOO_LARGE });
      return;
    }
    setMeshError(null);
    const data = bytesBase64(bytes);
    change((d) => ({ ...d, mesh: { name: file.name, data }, values: { ...d.values, impOn: true } }));
  };

  // ---- Exports --------------------------------------------------------------

  // The STL is written in the page from the parts; the desktop exports 3MF
  // and SVG from the native build's snapshot, a browser takes the service's
  // file of the job. A 3MF needs every colour in a material slot.
  const runExport = (format: 'stl' | '3mf' | 'svg') => {
    const slots = (list: MakerPart[]) => {
      const problem = format === '3mf' ? colourSlotProblem(list, capacity) : null;
      if (problem) throw new Error(problem);
    };
    try {
      slots(parts);
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK));
      return Promise.resolve();
    }
    return core.runExport({
      format,
      type: EXPORT_TYPES[format],
      bytes: async (built, call) => {
        slots(built.parts);
        if (format === 'stl') return exportReplyBytes(await exportStl('stl', built.parts, true, () => core.serviceArtifact(built.job.jobId, 'stl')));
        if (!desktop) return exportReplyBytes(await core.serviceArtifact(built.job.jobId, format));
        const snapshot = { connection: connection as Connection, projectId: docRef.current.id, snapshotKey: built.job.jobId, jobId: call.jobId, format };
        // The 3MF's mesh stays on the desktop, which puts it back as it saves.
        if (format === '3mf') return keptMeshExport(exportReplyBytes(await exportLocalMaker({ ...snapshot, keepMesh: true })), call.jobId);
        return exportReplyBytes(await exportLocalMaker(snapshot));
      },
      name: (built) => `maker-${docRef.current.mode}-r${built.job.revision}.${format}`,
    });
  };

  // ---- Documents and profiles ----------------------------------------------

  // "Khôi phục mặc định": the settings of the template this design came from
  // while it is still that template's product, else the chosen preset's; the
  // picture, its edits and the joined text stay.
  const restoreDefaults = () => {
    const template = core.templateBaseline();
    const base = template && template.mode === doc.mode ? validateDocument(structuredClone(template)) : null;
    const preset = presetIndex === null ? {} : PRESETS[presetIndex].v;
    setError('');
    change((d) =>
      base
        ? { ...d, values: structuredClone(base.values), text: { ...structuredClone(base.text), s: d.text.s }, layers: structuredClone(base.layers) }
        : { ...d, values: presetValues(d.mode, preset), text: { ...DEFAULT_TEXT, s: d.text.s }, layers: {} },
    );
  };

  const openDocument = (file: File) =>
    core.openFile(file, {
      maxBytes: MAX_DOCUMENT_BYTES,
      tooLarge: 'Thiết kế vượt 12 MB',
      fallback: 'Thiết kế Maker không hợp lệ',
      read: readDesignText,
      confirm: () => window.confirm('Mở thiết kế khác sẽ thay thế thiết kế Maker hiện tại. Tiếp tục?'),
    });

  const saveProfile = () => {
    try {
      const [profile] = readProfiles([{ name: profileName, mode: doc.mode, machine: doc.machine, values: doc.values, text: doc.text, layers: doc.layers }]);
      setProfiles((list) => addProfiles(list, [profile]));
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK));
    }
  };

  const importProfiles = async (file: File) => {
    try {
      if (file.size > 2_097_152) throw new Error('Hồ sơ vượt 2 MB');
      const added = readProfilesText(await file.text());
      setProfiles((list) => addProfiles(list, added));
    } catch (failure) {
      setError(errorText(failure, PACK_INVALID));
    }
  };

  const applyProfile = (profile: MakerProfile) => {
    setPresetIndex(null);
    core.forgetTemplate();
    const values = loweredTo(profile.values, colourCapacity(profile.machine, capacityChoice));
    change((d) => ({ ...d, mode: profile.mode, values, text: profile.text, machine: profile.machine, layers: profile.layers, assembly: null, templateConfig: null }));
    resetBuild();
  };

  // The console's parameter links: open the field's sections and bring it into view.
  const focusParameter = useCallback((fieldId: string) => {
    const studio = document.querySelector<HTMLElement>('[data-studio="maker"]');
    clearFormSearch(studio);
    setFocusedField(fieldId);
    requestAnimationFrame(() => {
      const escaped = CSS.escape(fieldId);
      const field = studio?.querySelector<HTMLElement>(`[data-maker-field="${escaped}"], .template-field[data-field="${escaped}"]`);
      if (!field) {
        setError('Thông số này không áp dụng cho loại mẫu hiện tại.');
        return;
      }
      const panel = field.closest<HTMLElement>('[role="tabpanel"]');
      if (panel) studio?.querySelector<HTMLElement>(`[role="tab"][aria-controls="${CSS.escape(panel.id)}"]`)?.click();
      for (let node: HTMLElement | null = field; node; node = node.parentElement) if (node instanceof HTMLDetailsElement) node.open = true;
      field.scrollIntoView({ block: 'center' });
      field.classList.add('is-highlighted');
      setTimeout(() => field.classList.remove('is-highlighted'), 2500);
      field.querySelector<HTMLElement>('input, select, textarea')?.focus();
    });
  }, [setError]);

  // ---- Texts ----------------------------------------------------------------

  const shownError = core.failure.text;
  const glyph = core.failure.glyph;
  const tooDetailed = TOO_DETAILED.has(shownError);
  const fileStatus = `${doc.fileName || 'Chọn ảnh nguồn'}${picture ? ` · ${picture.width} × ${picture.height} px` : ''}`;
  // The last good model stays in view while a build fails, marked as old.
  const modelOutOfDate = parts.length > 0 && job?.status === 'failed' && builtRevision !== doc.revision;
  const warnings = (job?.warnings ?? []).filter((w): w is string => typeof w === 'string');
  const configuration = useMemo(() => consoleConfiguration(doc), [doc]);
  const labels = useMemo(() => consoleLabels(doc.layers, palette?.length ?? 0), [doc.layers, palette]);
  const slotProblem = parts.length > 0 ? colourSlotProblem(parts, capacity) : null;
  const viewerParts = parts as unknown as ViewerPart[];
  const offsets = useMemo(() => (assemblyResult ? assemblyOffsets(parts, assemblyResult, press) : null), [parts, assemblyResult, press]);
  // The 2-D editor and the 3-D view get the same functions on every render,
  // so that an edit of the form draws neither of them again.
  const onEdits = useCallback((edits: Edit[]) => change((d) => ({ ...d, edits })), [change]);
  // The loaded picture's address, found once per picture: looking it up
  // compares picture texts of up to 8.7 MB with the cached ones.
  const heldPicture = held.current && held.current.id === doc.id ? held.current.picture : null;
  const heldUrl = usePictureAddress(heldPicture);
  const onSelectPart = useCallback((part: ViewerPart | null) => {
    setSelection(part ? selectionOf(part as unknown as MakerPart) : null);
    if (part) setSelectionToken((token) => token + 1);
  }, []);
  const picked = selectedPart(parts, selection);

  // The settings column is drawn again only when what it shows changes: a
  // build's answer brings new parts, palette and messages that are mostly
  // the same as the ones shown, and new functions on every render.
  const panelHandlers = useStableHandlers({
    onCloseSelected: clearSelection,
    onPicture: (file: File) => void loadPicture(file),
    onTemplateField: (path: string, value: unknown) => core.configuration?.onChange(path, value),
    onValue: setValue,
    onMode: setMode,
    onPreset: (index: number, values: Values) => {
      setPresetIndex(index);
      const next = lowered(values);
      change((d) => ({ ...d, values: next }));
    },
    onContourReset: () =>
      change((d) => ({ ...d, values: { ...d.values, eps: V.eps, tension: V.tension, denoise: V.denoise, smooth: V.smooth, minA: V.minA } }), 'contour-preserve'),
    onMachine: (machine: 'bambu' | 'u1') => {
      const limit = colourCapacity(machine, capacityChoice);
      loweredTo(doc.values, limit);
      change((d) => ({ ...d, machine, values: clampColours(d.values, limit) }));
    },
    onCapacity: (value: number) => {
      setCapacityChoice(value);
      if (loweredTo(doc.values, value) !== doc.values) change((d) => ({ ...d, values: clampColours(d.values, value) }));
    },
    onText: (text: MakerDocument['text'], key: string) => change((d) => ({ ...d, text }), key),
    onLayers: setLayers,
    onMesh: (file: File | null) => void setMesh(file),
    // `turnedOn` comes with the toggle of the test alone; a new position of
    // the switch is a plain change, and the last fit stays shown until the
    // next build answers.
    onAssembly: (assembly: MakerDocument['assembly'], turnedOn?: boolean) => {
      if (turnedOn !== undefined) core.setExtra((built) => (built ? { ...built, assembly: null } : built));
      // Turning the test on needs the switch tray and the assembled cap;
      // turning it off leaves them as the user set them, the tray
      // staying in the model and its exports.
      change((d) => ({ ...d, assembly, values: turnedOn ? { ...d.values, housing: true, assemble: true } : d.values }));
    },
    onSaveProfile: saveProfile,
    onImportProfiles: (file: File) => void importProfiles(file),
    onExportProfiles: () => void saveJsonFile({ schemaVersion: 1, profiles }, 'maker-profiles.json').catch((failure) => setError(errorText(failure, FAILURE_FALLBACK))),
    onApplyProfile: applyProfile,
    onRemoveProfile: (name: string) => setProfiles((list) => list.filter((p) => p.name !== name)),
  });
  const pictureHandlers = useStableHandlers({ onApply: applyToolResult, onPictureFile: loadPicture });
  const panelPalette = useKeptWhile(palette, JSON.stringify(palette));
  const shownSummary = partsShown(parts);
  const shownParts = useKeptWhile(shownSummary, JSON.stringify(shownSummary));
  const messageList = [...warnings, shownError].filter(Boolean);
  const messages = useKeptWhile(messageList, JSON.stringify(messageList));
  const client = core.onlineService;
  const { setBusy, nativeJob } = core;
  const [pictureTools, batch] = useMemo(() => {
    const extras = { doc, connection, service, client, desktop, resolution, previewUrl: preview, ...pictureHandlers, onBusy: setBusy, onError: setError, nativeJob };
    return [<PictureExtras key="tools" block="tools" {...extras} />, <PictureExtras key="batch" block="batch" {...extras} />];
  }, [doc, connection, service, client, desktop, resolution, preview, pictureHandlers, setBusy, setError, nativeJob]);

  return (
    <section
      className="maker-studio"
      {...studioData('maker', active, core)}
      data-composing={composing}
      data-model-stale={modelOutOfDate}
      data-previewed-revision={previewedRevision}
      data-part-colours={parts.map((p) => String(p.color).toLowerCase()).join(' ')}
    >
      <header className="maker-header">
        <p className="eyebrow">MAKER / ẢNH → SẢN PHẨM 3D</p>
        <h2>Studio ảnh</h2>
        <p className="maker-status" data-testid="maker-status">
          {`Revision ${doc.revision} · `}
          {core.checkpointStatus && (
            <>
              <span data-testid="checkpoint-status">{core.checkpointStatus}</span>
              {' · '}
            </>
          )}
          {fileStatus}
        </p>
        <div className="maker-actions">
          <HistoryButtons history={core.history} busy={busy} />
          <ResetButton onReset={restoreDefaults} />
          <button
            type="button"
            data-testid="maker-build"
            disabled={!picture || !connection || busy || resizing}
            onClick={() => {
              setView('3d');
              void core.build();
            }}
          >
            {busy ? 'Đang dựng…' : 'Dựng Maker'}
          </button>
          <button type="button" onClick={() => void core.saveDocument(documentFileName(doc.fileName))}>
            Lưu Maker
          </button>
          <FileButton label="Mở thiết kế" accept=".kvtmaker,.json" onFile={(file) => void openDocument(file)} />
          <TemplateGalleryButton
            app="maker"
            busy={busy}
            capture={() => {
              if (!docRef.current.source) throw new Error('Chọn ảnh nguồn trước khi lưu mẫu.');
              return docRef.current;
            }}
            apply={core.applyTemplate}
          />
        </div>
      </header>
      <div className="maker-body">
        <div className="maker-stage">
          <div role="tablist" aria-label="Vùng làm việc Maker">
            <button type="button" role="tab" aria-selected={view === '2d'} onClick={() => setView('2d')}>
              2D · Sửa ảnh
            </button>
            <button type="button" role="tab" aria-selected={view === '3d'} onClick={() => setView('3d')}>
              3D · Mô hình
            </button>
          </div>
          <div className="maker-tab" hidden={view !== '2d'}>
            {picture ? (
              <PictureEditor
                picture={picture}
                processed={preview}
                source={heldUrl ?? preview}
                edits={doc.edits}
                tool={tool}
                onTool={setTool}
                busy={busy}
                palette={palette ?? NO_COLOURS}
                layerColours={doc.layers.colors ?? NO_LAYER_COLOURS}
                targetColour={targetColour}
                onTargetColour={setTargetColour}
                brush={brush}
                onBrush={setBrush}
                onEdits={onEdits}
                shown={active && view === '2d'}
              />
            ) : (
              <p className="maker-empty">{NO_PICTURE_TEXT}</p>
            )}
            {/* From the pick to the first preview, which can take a second at 1280 px. */}
            {(readingPicture || previewing || resizing) && <div className="maker-cover">Đang xử lý ảnh…</div>}
          </div>
          <div className="maker-tab" hidden={view !== '3d'}>
            <StaleModelNote studio="maker" shown={modelOutOfDate} />
            {tooDetailed && (
              <p className="maker-model-stale" role="status" data-testid="maker-build-advice">
                {TOO_DETAILED_ADVICE}
              </p>
            )}
            <ModelViewer
              parts={viewerParts}
              auxiliaryParts={assemblyResult ? (assemblyResult.parts as unknown as ViewerPart[]) : undefined}
              offsets={offsets?.parts}
              auxiliaryOffsets={offsets?.reference}
              transparent={seeThrough}
              loading={core.building}
              active={active && view === '3d'}
              bedSize={doc.machine === 'u1' ? 270 : 256}
              selectedPartKey={picked ? partKey(picked) : selection?.key}
              onSelectPart={onSelectPart}
              onPrintLayout={core.onPrintLayout}
            />
          </div>
          <div className="maker-export-row">
            <ExportButtons studio="maker" job={job} enabled={(format) => core.exportable && (format !== 'svg' || parts.length > 0)} onExport={(format) => void runExport(format)} />
            {busy && (core.building || previewing || core.exportStep) && (
              <button type="button" data-testid="maker-cancel" onClick={core.cancel}>
                Hủy
              </button>
            )}
            <ExportStep studio="maker" step={core.exportStep} />
            <GlyphFixButton
              glyph={glyph}
              onUse={() => {
                setError('');
                core.setJob(null);
                change((d) => ({ ...d, text: { ...d.text, font: DEFAULT_FONT } }));
              }}
            />
            <UnprintableFixButton
              glyphs={core.failure.unprintable}
              onRemove={(glyphs) => {
                setError('');
                core.setJob(null);
                change((d) => ({ ...d, text: { ...d.text, s: withoutCharacters(d.text.s, glyphs) } }), 'text:s');
              }}
            />
          </div>
          <BuildConsole
            job={job}
            revision={doc.revision}
            busy={core.building || previewing}
            notice={core.notice}
            error={shownError}
            context={MODENAME[doc.mode]}
            configuration={configuration}
            labels={labels}
            onFocusParameter={focusParameter}
          />
        </div>
        <MakerFieldPanel
          doc={doc}
          busy={busy}
          capacity={capacity}
          capacityChoice={capacityChoice}
          palette={panelPalette}
          shownParts={shownParts}
          slotProblem={slotProblem}
          resizing={resizing}
          presetIndex={presetIndex}
          selectedPart={picked}
          selectionToken={selectionToken || undefined}
          pictureError={pictureError?.revision === doc.revision ? pictureError : null}
          readingPicture={readingPicture}
          meshError={meshError?.revision === doc.revision ? meshError.message : null}
          pictureTools={pictureTools}
          batch={batch}
          focusedField={focusedField}
          messages={messages}
          onComposing={setComposing}
          assemblyResult={assemblyResult}
          press={press}
          onPress={setPress}
          seeThrough={seeThrough}
          onSeeThrough={setSeeThrough}
          profiles={profiles}
          profileName={profileName}
          onProfileName={setProfileName}
          {...panelHandlers}
        />
      </div>
    </section>
  );
}

// The clicky's assembly comes as a JSON value on both roads: its reference
// parts' triangles become the float arrays the 3-D view draws.
function assemblyOf(value: unknown): AssemblyResult | null {
  if (!isAssemblyResult(value)) return null;
  const parts = value.parts.map((part) => ({ ...part, triangles: Float32Array.from(part.triangles as ArrayLike<number>) }));
  return { ...value, parts };
}

function isAssemblyResult(value: unknown): value is AssemblyResult {
  const v = value as AssemblyResult | null;
  const drawable = (part: MakerPart) => !!part && (Array.isArray(part.triangles) || ArrayBuffer.isView(part.triangles));
  return !!v && typeof v === 'object' && Array.isArray(v.parts) && v.parts.every(drawable) && !!v.fit && typeof v.fit.nhanMax === 'number';
}

function paletteOf(reply: Record<string, unknown>): string[] | null {
  const list = reply.palette;
  if (!Array.isArray(list)) return null;
  return list.map((entry) => (typeof entry === 'string' ? entry : String((entry as { hex?: unknown }).hex ?? '#000000')));
}

// Empties the settings column's search, so that a field it hides can be shown.
function clearFormSearch(studio: HTMLElement | null) {
  const search = studio?.querySelector<HTMLInputElement>('.inspector-search input');
  if (!search || search.value === '') return;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set?.call(search, '');
  search.dispatchEvent(new Event('input', { bubbles: true }));
}
