// The template gallery ("Kho mẫu") of every studio: the system templates
// of the app's pack and the user's own, searchable and grouped; a chosen
// template opens as a copy through the studio's apply action, and the
// current design can be saved as an own template.
import { Heart, LayoutTemplate } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useDialogFocus } from '../frame/dialogFocus';
import { ScadEditor } from '../scad/ScadEditor';
import { checkScadTemplate, isScadDocument, type ScadTemplate } from '../scad/scadTemplate';
import { foldSearchText } from '../frame/fold';
import { TEMPLATE_APPS } from '../frame/registry';
import { filterTemplates, useExperiencePolicy } from '../policy/experience';
import { deleteOwnTemplate, listOwnTemplates, readOwnTemplate, saveOwnTemplate, type OwnTemplate } from './ownTemplates';
import { loadSystemTemplates, packName, type SystemTemplate } from './systemTemplates';
import { checkTemplateDocument, isObject, openTemplateCopy } from './templateDocument';
import { openPrintRecordsDialog } from '../template/PrintRecordsDialog';
import { PlyformEditor } from '../plyform/PlyformEditor';
import { checkPlyformTemplate, type PlyformTemplate } from '../plyform/plyformTemplate';

export const GALLERY_LINE = 'Chọn mẫu, sửa vài thông tin và bắt đầu thiết kế.';
export const GALLERY_FOOTER = 'Mẫu mở thành bản sao. Mẫu của tôi được lưu trên máy này.';
const OWN_LIST_FAILED = 'Chưa đọc được mẫu cá nhân trên máy. Mẫu hệ thống vẫn dùng được.';
const NO_OWN = 'Chưa có mẫu riêng. Bấm “Lưu thiết kế thành mẫu” để thêm.';
// An empty system tab (the policy offers none) is not told to save its own.
const NO_SYSTEM = 'Chưa có mẫu hệ thống cho ứng dụng này.';
const DEFAULT_DESCRIPTION = 'Thiết kế của bạn, sẵn sàng để chỉnh sửa.';

function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

// The shown description leaves out a trailing attribution clause.
export function shownDescription(description: string): string {
  return description.replace(/\s*nguồn(\s+được)?\s+cấp\s+phép[\s\S]*$/iu, '').trim();
}

interface Card {
  id: string;
  own: boolean;
  name: string;
  description: string;
  category: string;
  previewUrl?: string;
  previewText: string;
  template?: SystemTemplate;
  // An own template's document, for the picture of its card.
  document?: Record<string, unknown>;
}

// Cards shown for a search text and a group filter.
export function filterCards<T extends { name: string; description: string; category: string }>(cards: readonly T[], search: string, group: string): T[] {
  const needle = foldSearchText(search.trim());
  return cards.filter(
    (card) =>
      (!group || card.category === group) &&
      foldSearchText(`${card.name} ${shownDescription(card.description)} ${card.category}`).includes(needle),
  );
}

function pictureOf(document: unknown): string | undefined {
  if (!isObject(document) || !isObject(document.source)) return undefined;
  const { width, height, rgba } = document.source;
  if (typeof width !== 'number' || typeof height !== 'number' || typeof rgba !== 'string') return undefined;
  try {
    const canvas = window.document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return undefined;
    const binary = atob(rgba);
    const pixels = new Uint8ClampedArray(binary.length);
    for (let i = 0; i < binary.length; i += 1) pixels[i] = binary.charCodeAt(i);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
    return canvas.toDataURL('image/png');
  } catch {
    return undefined;
  }
}

function CardPreview({ card, app }: { card: Card; app: string }) {
  const source = useMemo(() => (card.previewUrl ? undefined : pictureOf(card.template?.document ?? card.document)), [card]);
  if (card.previewUrl) {
    return (
      <span className="template-preview">
        <img src={card.previewUrl} alt="" />
        <span className="template-caption">Mô hình của mẫu</span>
      </span>
    );
  }
  if (source) {
    return (
      <span className="template-preview">
        <img src={source} alt="" />
        <span className="template-caption">Ảnh nguồn</span>
      </span>
    );
  }
  return (
    <span className="template-preview">
      <span className="template-drawing" aria-hidden="true" data-drawing={drawingOf(app, card.previewText)}>
        <CardDrawing app={app} previewText={card.previewText} />
      </span>
      <span className="template-caption">Nội dung mẫu</span>
    </span>
  );
}

type Drawing = 'timetable' | 'text' | 'heart' | 'quote' | 'icon';

// The small drawing of a card without a picture, by the app it serves.
export function drawingOf(app: string, previewText: string): Drawing {
  if (app === 'timetable') return 'timetable';
  if (previewText) return 'text';
  if (app === 'maker' || app === 'labels') return 'heart';
  if (app.startsWith('quote')) return 'quote';
  return 'icon';
}

const GRID_CELLS = Array.from({ length: 15 }, (_, i) => i);
const QUOTE_LINES = ['72%', '58%', '66%'];

function CardDrawing({ app, previewText }: { app: string; previewText: string }) {
  switch (drawingOf(app, previewText)) {
    case 'timetable':
      return (
        <span className="drawing-sheet">
          <b>THỜI KHÓA BIỂU</b>
          <span className="drawing-grid">
            {GRID_CELLS.map((i) => (
              <span key={i} />
            ))}
          </span>
        </span>
      );
    case 'text':
      return <b>{previewText}</b>;
    case 'heart':
      return <Heart size={44} />;
    case 'quote':
      return (
        <span className="drawing-sheet">
          <b>BÁO GIÁ IN 3D</b>
          {QUOTE_LINES.map((width) => (
            <span key={width} className="drawing-line" style={{ width }} />
          ))}
          <span className="drawing-total" />
        </span>
      );
    default:
      return <LayoutTemplate size={44} />;
  }
}

export interface TemplateGalleryProps {
  app: string;
  kind?: string;
  capture: () => unknown;
  apply: (document: Record<string, unknown>) => void | Promise<void>;
  close: () => void;
  allowSave?: boolean;
}

export function TemplateGallery({ app, kind, capture, apply, close, allowSave = true }: TemplateGalleryProps) {
  const policy = useExperiencePolicy();
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const [tab, setTab] = useState<'system' | 'own'>('system');
  const [system, setSystem] = useState<SystemTemplate[]>([]);
  const [own, setOwn] = useState<(OwnTemplate & { document: Record<string, unknown> })[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [ownError, setOwnError] = useState('');
  const [search, setSearch] = useState('');
  const [group, setGroup] = useState('');
  const [saving, setSaving] = useState(false);
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [acting, setActing] = useState(false);
  const actingNow = useRef(false);
  actingNow.current = acting;

  useDialogFocus(dialog, () => {
    if (!actingNow.current) close();
  });

  const loadSystem = async (force: boolean) => {
    setLoading(true);
    try {
      setSystem(await loadSystemTemplates(app, force, kind));
      setError('');
    } catch (failure) {
      setError(failureText(failure, 'Chưa tải được kho mẫu.'));
    } finally {
      setLoading(false);
    }
  };

  // The own templates of the app whose documents still pass the app's
  // rules (one saved before a rule was tightened is left out), with their
  // documents for the cards' pictures.
  const loadOwn = async () => {
    try {
      const kept: (OwnTemplate & { document: Record<string, unknown> })[] = [];
      for (const entry of await listOwnTemplates(app)) {
        let document: Record<string, unknown>;
        try {
          document = checkTemplateDocument(app, (await readOwnTemplate(entry.id)).document);
        } catch {
          continue;
        }
        if (kind && !(document.renderer === 'plyform' && isObject(document.parameters) && document.parameters.kind === kind)) continue;
        kept.push({ ...entry, document });
      }
      setOwn(kept);
      setOwnError('');
    } catch {
      setOwnError(OWN_LIST_FAILED);
    }
  };

  useEffect(() => {
    void loadSystem(false);
    void loadOwn();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [app, kind]);

  const galleryKey = kind ? packName(app, kind) : app;
  const shownSystem = useMemo(() => filterTemplates(system, galleryKey, policy), [system, galleryKey, policy]);
  const cards: Card[] =
    tab === 'system'
      ? shownSystem.map((t) => ({ id: t.id, own: false, name: t.name, description: t.description, category: t.category, previewUrl: t.previewUrl, previewText: '', template: t }))
      : own.map((t) => ({ id: t.id, own: true, name: t.name, description: t.description, category: t.category, previewText: t.previewText, document: t.document }));
  const groups = [...new Set(cards.map((c) => c.category))];
  const shown = filterCards(cards, search, group);

  const switchTab = (next: 'system' | 'own') => {
    setTab(next);
    setGroup('');
  };

  const save = async () => {
    setActing(true);
    try {
      await saveOwnTemplate(app, name, description, capture());
      await loadOwn();
      setTab('own');
      setSearch('');
      setGroup('');
      setSaving(false);
      // The form goes away with the focus in it; the dialog keeps the keys.
      dialog.current?.focus();
      setName('');
      setDescription('');
      setError('');
    } catch (failure) {
      setError(failureText(failure, 'Không lưu được mẫu'));
    } finally {
      setActing(false);
    }
  };

  const choose = async (card: Card) => {
    setActing(true);
    try {
      const template = card.own ? await readOwnTemplate(card.id) : card.template!;
      const copy = openTemplateCopy({ app: template.app, document: template.document });
      await apply(copy);
      setActing(false);
      close();
    } catch (failure) {
      setError(failureText(failure, 'Không mở được mẫu'));
      setActing(false);
    }
  };

  const remove = async (card: Card) => {
    setActing(true);
    try {
      await deleteOwnTemplate(card.id);
      await loadOwn();
    } catch {
      setError('Không xóa được mẫu.');
    } finally {
      setActing(false);
    }
  };

  const kindName = kind ? TEMPLATE_APPS.find((entry) => entry.kind === kind)?.name : undefined;
  const title = kindName ? `Kho mẫu · ${kindName}` : 'Kho mẫu';

  return (
    <div className="modal-backdrop">
      <div ref={dialog} className="modal template-gallery" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} data-testid="template-gallery" aria-busy={acting}>
        <div className="modal-header">
          <div>
            <h2 id={titleId}>{title}</h2>
            <p>{GALLERY_LINE}</p>
          </div>
          <button type="button" onClick={close} disabled={acting} aria-label="Đóng kho mẫu">
            ×
          </button>
        </div>
        <div className="template-tabs">
          <button type="button" aria-pressed={tab === 'system'} onClick={() => switchTab('system')}>
            Mẫu hệ thống ({shownSystem.length})
          </button>
          <button type="button" aria-pressed={tab === 'own'} onClick={() => switchTab('own')}>
            Mẫu của tôi ({own.length})
          </button>
          <button type="button" onClick={() => void loadSystem(true)} disabled={loading}>
            Cập nhật kho mẫu
          </button>
          <button type="button" onClick={() => setSaving(true)} disabled={!allowSave}>
            Lưu thiết kế thành mẫu
          </button>
        </div>
        {saving && (
          <form
            className="template-save"
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
          >
            <label>
              Tên mẫu
              <input required maxLength={100} value={name} placeholder="Ví dụ: Móc khóa tên hai màu" onChange={(e) => setName(e.target.value)} />
            </label>
            <label>
              Mô tả mẫu
              <input maxLength={300} value={description} placeholder="Thông tin cần sửa trước khi dùng" onChange={(e) => setDescription(e.target.value)} />
            </label>
            <button type="submit" disabled={acting}>
              Lưu mẫu
            </button>
          </form>
        )}
        <div className="template-filters">
          <label>
            Tìm mẫu
            <input type="search" value={search} placeholder="Tìm theo tên hoặc nội dung…" onChange={(e) => setSearch(e.target.value)} />
          </label>
          {!kind && (
            <label>
              Nhóm mẫu
              <select value={group} onChange={(e) => setGroup(e.target.value)}>
                <option value="">Tất cả nhóm</option>
                {groups.map((g) => (
                  <option key={g} value={g}>
                    {g}
                  </option>
                ))}
              </select>
            </label>
          )}
        </div>
        {error && <p role="alert">{error}</p>}
        {ownError && <p role="alert">{ownError}</p>}
        {tab === 'system' && loading ? (
          <p role="status">Đang tải kho mẫu…</p>
        ) : shown.length === 0 ? (
          <p>{search.trim() ? 'Không tìm thấy mẫu phù hợp.' : tab === 'system' ? NO_SYSTEM : NO_OWN}</p>
        ) : (
          <ul className="template-cards">
            {shown.map((card) => (
              <li key={card.id} className="template-card" data-template-id={card.id}>
                <CardPreview card={card} app={app} />
                <span className="template-category">{card.category}</span>
                <strong>{card.name}</strong>
                <span>{shownDescription(card.description) || DEFAULT_DESCRIPTION}</span>
                <button type="button" className="template-open" aria-label={`Dùng mẫu ${card.name}`} disabled={acting} onClick={() => void choose(card)}>
                  Dùng mẫu <span aria-hidden="true">→</span>
                </button>
                <button type="button" onClick={() => void openPrintRecordsDialog(card.id, card.name, card.template?.printProfiles ?? [])}>
                  Hồ sơ in thử
                </button>
                {card.own && (
                  <button type="button" aria-label={`Xóa mẫu ${card.name}`} disabled={acting} onClick={() => void remove(card)}>
                    Xóa
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
        <p className="template-footer">{GALLERY_FOOTER}</p>
      </div>
    </div>
  );
}

// The studio's "Kho mẫu" button with its gallery. A chosen template design
// (renderer "plyform") opens the template editor over the studio, and a
// SCAD template the SCAD editor, instead of the studio's own apply; while
// the plyform editor is open, saving a template saves the editor's design.
export function TemplateGalleryButton(props: Omit<TemplateGalleryProps, 'close'> & { busy?: boolean }) {
  const { busy, ...gallery } = props;
  const [open, setOpen] = useState(false);
  const [scad, setScad] = useState<ScadTemplate | null>(null);
  const [editing, setEditing] = useState<PlyformTemplate | null>(null);
  const edited = useRef<PlyformTemplate | null>(null);
  const apply = (document: Record<string, unknown>) => {
    if (document.renderer === 'plyform') {
      const design = checkPlyformTemplate(document, gallery.app);
      edited.current = design;
      setEditing(design);
      return;
    }
    setEditing(null);
    edited.current = null;
    if (isScadDocument(document)) setScad(checkScadTemplate(document, gallery.app));
    else return gallery.apply(document);
  };
  const capture = () => (editing && edited.current ? edited.current : gallery.capture());
  return (
    <>
      <button type="button" data-testid="template-gallery-open" disabled={busy} onClick={() => setOpen(true)}>
        Kho mẫu
      </button>
      {editing && (
        <PlyformEditor
          key={editing.id}
          template={editing}
          onOpenGallery={() => setOpen(true)}
          onChange={(design) => (edited.current = design)}
          onClose={() => {
            setEditing(null);
            edited.current = null;
          }}
        />
      )}
      {open && <TemplateGallery {...gallery} apply={apply} capture={capture} close={() => setOpen(false)} />}
      {/* Shown once the gallery has gone, so that the editor keeps the focus it takes. */}
      {/* A template of another renderer chosen in the SCAD editor's own gallery
          opens where this button would open it. */}
      {scad && !open && <ScadEditor key={scad.id} template={scad} onClose={() => setScad(null)} onOpenOther={apply} />}
    </>
  );
}
