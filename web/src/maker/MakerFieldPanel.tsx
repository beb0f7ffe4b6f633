// The settings column of the maker studio, its blocks sorted into the six
// sections of the studio form: picture source, product, presets, printer
// and colour capacity, joined text with its font and print check, colour
// layers, part colours, the selected part, the field groups of the maker's
// field table, the picture tools, the batch and the saved profiles. Under a
// template configuration only the configuration tools stay, with the
// template's groups and the number boxes it leaves open.
import { memo, useCallback, useMemo, useRef, type ReactNode } from 'react';
import { FontPicker, type FontPickerProps } from '../fonts/FontPicker';
import { withPackFonts } from '../fonts/packFonts';
import { PrintTextCheck } from '../fonts/PrintTextCheck';
import { StudioSectionPanel } from '../studio/StudioSectionPanel';
import { ColourInput, ColourSelect, FileButton, NumberBox, NumberSlider } from '../studio/inputs';
import { CATALOG_FONTS } from '../text/textCatalog';
import { type MakerDocument, type MakerProfile, type MakerText } from './makerDocument';
import {
  assemblyFitText,
  CAPACITIES,
  NEW_ASSEMBLY,
  TEMPLATE_NUMBER_HEADING,
  TEXT_NUMBERS,
  fieldVisible,
  formGroups,
  groupOf,
  hBossWNote,
  partHeightKey,
  presetValues,
  stripMarkup,
  templateNumberFields,
  type AssemblyResult,
  type MakerAssembly,
  type MakerLayers,
  type MakerPart,
} from './makerLogic';
import { MakerBusy, useMakerBusy } from './makerBusy';
import { MODENAME, PRESETS, type SpecField, type Values } from './makerTable';

const GROUPS = formGroups();
// The joined text is drawn from the program's font pack: a font it lacks is greyed.
const TEXT_FONTS = withPackFonts(CATALOG_FONTS);
const BEVEL_SHAPES: [string, string][] = [
  ['khong', 'Không bo'],
  ['tron', 'Tròn'],
  ['vat', 'Vát'],
  ['bac', 'Bậc'],
];
const SIDES: [MakerText['side'], string][] = [
  ['right', 'Bên phải'],
  ['left', 'Bên trái'],
  ['top', 'Phía trên'],
  ['bottom', 'Phía dưới'],
  ['on', 'Trên ảnh'],
];
// "Làm phẳng mảng màu" of the print check: colour areas at least this flat.
const SMOOTH_FOR_TEXT = 3;

export interface MakerFieldPanelProps {
  doc: MakerDocument;
  busy: boolean;
  capacity: number;
  capacityChoice: number;
  palette: string[] | null;
  // What the column shows of the parts in view (`partsShown`).
  shownParts: PartsShown;
  slotProblem: string | null;
  resizing: boolean;
  presetIndex: number | null;
  // The part picked in the 3-D view, as found in these parts.
  selectedPart?: MakerPart;
  // Raised whenever a part is picked in the 3-D view.
  selectionToken?: number;
  onCloseSelected: () => void;
  onPicture: (file: File) => void;
  // The last picture that could not be read, shown beside its input; a new
  // attempt raises `attempt`.
  pictureError?: { message: string; attempt: number } | null;
  // A picked picture is being read (a large one takes seconds).
  readingPicture?: boolean;
  // Why the extra model file last picked was refused.
  meshError?: string | null;
  // The block "Tạo & xử lý ảnh" and the batch block.
  pictureTools?: ReactNode;
  batch?: ReactNode;
  // The field the console last asked for, and the texts of the warnings and
  // the error (the number boxes a template configuration leaves open).
  focusedField?: string | null;
  messages?: readonly string[];
  onComposing?: (composing: boolean) => void;
  onTemplateField?: (path: string, value: unknown) => void;
  onValue: (id: string, value: Values[string], key: string) => void;
  onMode: (mode: string) => void;
  onPreset: (index: number, values: Values) => void;
  onContourReset: () => void;
  onMachine: (machine: 'bambu' | 'u1') => void;
  onCapacity: (capacity: number) => void;
  onText: (text: MakerText, key: string) => void;
  onLayers: (layers: MakerLayers, recolour: boolean) => void;
  onMesh: (file: File | null) => void;
  assemblyResult: AssemblyResult | null;
  press: number;
  onPress: (press: number) => void;
  seeThrough: boolean;
  onSeeThrough: (on: boolean) => void;
  onAssembly: (assembly: MakerAssembly | null, turnedOn?: boolean) => void;
  profiles: MakerProfile[];
  profileName: string;
  onProfileName: (name: string) => void;
  onSaveProfile: () => void;
  onImportProfiles: (file: File) => void;
  onExportProfiles: () => void;
  onApplyProfile: (profile: MakerProfile) => void;
  onRemoveProfile: (name: string) => void;
}

// Drawn again only when its own value changes: the form holds some 180 fields.
// `plain`: a number as a box alone (the numbers a template leaves open).
const FieldControl = memo(function FieldControl({
  field,
  value,
  plain,
  onValue,
}: {
  field: SpecField;
  value: Values[string];
  plain?: boolean;
  onValue: MakerFieldPanelProps['onValue'];
}) {
  const help = field.h ? <small>{stripMarkup(field.h)}</small> : null;
  if (typeof value === 'boolean') {
    return (
      <label data-maker-field={field.id}>
        <input type="checkbox" checked={value} onChange={(e) => onValue(field.id, e.target.checked, '')} /> {field.l}
        {help}
      </label>
    );
  }
  if (field.opts) {
    return (
      <label data-maker-field={field.id}>
        {field.l}
        <select value={String(value)} onChange={(e) => onValue(field.id, e.target.value, '')}>
          {field.opts.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
        {help}
      </label>
    );
  }
  if (typeof value === 'number') {
    return (
      <div data-maker-field={field.id}>
        <NumberSlider label={field.l} value={value} min={field.min} max={field.max} step={field.step ?? 1} unit={field.u} plain={plain} onChange={(v) => onValue(field.id, v, `value:${field.id}`)} />
        {help}
      </div>
    );
  }
  return (
    <label data-maker-field={field.id}>
      {field.l}
      {/* A text field's `max` is its length; the builder takes up to 100 characters. */}
      <input type="text" maxLength={field.max} value={String(value ?? '')} onChange={(e) => onValue(field.id, e.target.value, `text:${field.id}`)} />
      {help}
    </label>
  );
});

// A part of a material role, as its colour and slot fields show it.
export interface RolePart {
  name: string;
  color: string;
  slot?: number;
}

// What the settings column reads from the parts in view: the count of
// their colours and the first part of each material role.
export interface PartsShown {
  colorCount: number;
  roles: [string, RolePart][];
}

export function partsShown(parts: readonly MakerPart[]): PartsShown {
  const roles = new Map<string, RolePart>();
  for (const part of parts) {
    const role = part.materialRole ?? (typeof part.role === 'string' ? part.role : undefined);
    if (role && !roles.has(role)) roles.set(role, { name: part.name, color: part.color, slot: part.slot });
  }
  return { colorCount: new Set(parts.map((part) => String(part.color).toLowerCase())).size, roles: [...roles.entries()] };
}

// The busy state reaches only the controls that wait for it; the column
// itself is drawn again when one of its other props changes, not at a
// build's start and end.
export function MakerFieldPanel({ busy, ...props }: MakerFieldPanelProps) {
  return (
    <MakerBusy.Provider value={busy}>
      <FieldColumn {...props} />
    </MakerBusy.Provider>
  );
}

type ColumnProps = Omit<MakerFieldPanelProps, 'busy'>;

const FieldColumn = memo(function FieldColumn(props: ColumnProps) {
  const { doc, capacity, palette, shownParts } = props;
  // One callback each for the life of the panel, so that unchanged fields stay drawn.
  const latest = useRef(props);
  latest.current = props;
  const onValue = useCallback<MakerFieldPanelProps['onValue']>((id, value, key) => latest.current.onValue(id, value, key), []);
  const onText = useCallback<MakerFieldPanelProps['onText']>((text, key) => latest.current.onText(text, key), []);
  const onComposing = useCallback((on: boolean) => latest.current.onComposing?.(on), []);
  const onLayers = useCallback<MakerFieldPanelProps['onLayers']>((next, recolour) => latest.current.onLayers(next, recolour), []);
  // The field table's groups stay the same elements while the mode and the
  // values do: a build step, a new palette or a text edit draws none of
  // their fields again.
  const fieldGroups = useMemo(
    () =>
      GROUPS.map((group) => {
        const shown = group.fields.filter((f) => fieldVisible(f, doc.mode, doc.values));
        if (shown.length === 0) return null;
        return (
          <details key={`${group.section}:${group.name}`} data-maker-section={group.section}>
            <summary>{group.name}</summary>
            <div key="grid" className="maker-field-grid">
              {shown.map((f) => (
                <FieldControl key={f.id} field={f} value={doc.values[f.id]} onValue={onValue} />
              ))}
            </div>
          </details>
        );
      }),
    [doc.mode, doc.values, onValue],
  );
  const config = doc.templateConfig;
  const presets = PRESETS.map((p, i) => ({ p, i })).filter(({ p }) => p.m === doc.mode);
  const layers = doc.layers;
  const selected = props.selectedPart;
  const ownProfiles = props.profiles.filter((p) => p.mode === doc.mode);
  const configuration =
    config && props.onTemplateField ? { schema: config, document: doc, onChange: props.onTemplateField } : undefined;
  const numberBoxes = config ? templateNumberFields(config, doc.mode, props.focusedField ?? null, props.messages ?? []) : [];

  return (
    <div className="maker-panel" aria-label="Thông số Maker" role="group">
      <StudioSectionPanel
        key={doc.mode}
        model={`maker:${doc.mode}`}
        configuration={configuration}
        focusMaterialToken={props.selectionToken}
        hasImage={Boolean(doc.source)}
        colorCount={shownParts.colorCount}
        capacity={capacity}
      >
        {numberBoxes.map((field) => {
          const { section, name } = groupOf(field.id, TEMPLATE_NUMBER_HEADING);
          return (
            <div key={`number:${field.id}`} data-configuration-tool="" data-maker-section={section} data-maker-group={name}>
              <FieldControl field={field} value={doc.values[field.id]} plain onValue={onValue} />
              {field.id === 'hBossW' && <p>{hBossWNote()}</p>}
            </div>
          );
        })}
        <div key="picture" data-configuration-tool="" data-maker-section="image">
          <FileButton label="Ảnh nguồn Maker" testId="maker-picture" accept="image/png,image/jpeg,image/webp,image/svg+xml,.svg" onFile={props.onPicture} />
          {props.pictureError && (
            <p key={props.pictureError.attempt} role="alert" className="maker-picture-error" data-testid="maker-picture-error" data-attempt={props.pictureError.attempt}>
              {props.pictureError.message}
            </p>
          )}
          {props.readingPicture && <p role="status">Đang đọc ảnh…</p>}
          {props.resizing && <p role="status">Đang cập nhật độ phân giải ảnh…</p>}
        </div>
        <div key="contour" data-configuration-tool="" data-maker-section="product">
          <button type="button" title="Khôi phục bộ xử lý viền mặc định, giữ nguyên các màu đã chọn." disabled={!doc.source} onClick={props.onContourReset}>
            Khôi phục xử lý viền
          </button>
          <label>
            Sản phẩm Maker
            <ModeSelect mode={doc.mode} onMode={props.onMode} />
          </label>
        </div>
        <div key="preset" data-maker-section="product">
          <label>
            Mẫu cấu hình
            <select
              value={props.presetIndex ?? ''}
              disabled={presets.length === 0}
              onChange={(e) => {
                const index = Number(e.target.value);
                props.onPreset(index, presetValues(PRESETS[index].m, PRESETS[index].v));
              }}
            >
              <option value="" disabled>
                {presets.length === 0 ? 'Cấu hình mặc định' : 'Chọn mẫu…'}
              </option>
              {presets.map(({ p, i }) => (
                <option key={i} value={i} title={p.d}>
                  {p.nm}
                </option>
              ))}
            </select>
          </label>
          {props.presetIndex !== null && PRESETS[props.presetIndex] && <p className="maker-preset-note">{PRESETS[props.presetIndex].d}</p>}
          <label>
            <input type="checkbox" checked={!!layers.flip} onChange={(e) => props.onLayers({ ...layers, flip: e.target.checked }, false)} /> Lật mô hình
          </label>
        </div>
        {doc.mode === 'keychain' && (
          <div key="mesh" data-configuration-tool="" data-maker-section="product" data-maker-group="Mô hình bổ sung">
            <FileButton label="Mô hình bổ sung STL / OBJ" accept=".stl,.obj" onFile={props.onMesh} />
            {props.meshError && (
              <p role="alert" className="maker-picture-error" data-testid="maker-mesh-error">
                {props.meshError}
              </p>
            )}
            {doc.mesh && (
              <p>
                {doc.mesh.name}{' '}
                <button type="button" onClick={() => props.onMesh(null)}>
                  Bỏ mô hình nhập
                </button>
              </p>
            )}
          </div>
        )}
        {doc.mode === 'clicky' && <ClickyAssembly key="clicky" {...props} />}
        <div key="machine" data-maker-section="print">
          <label>
            Máy in Maker
            <select value={doc.machine} onChange={(e) => props.onMachine(e.target.value as 'bambu' | 'u1')}>
              <option value="bambu">Bambu Studio</option>
              <option value="u1">Snapmaker U1 · 4 đầu in</option>
            </select>
          </label>
        </div>
        <div key="capacity" data-configuration-tool="" data-maker-section="materials" data-maker-group="Khả năng máy in">
          <label>
            Khả năng in màu của máy
            <select data-testid="maker-capacity" value={capacity} disabled={doc.machine === 'u1'} onChange={(e) => props.onCapacity(Number(e.target.value))}>
              {CAPACITIES.map((c) => (
                <option key={c} value={c}>{`Tối đa ${c} màu`}</option>
              ))}
            </select>
          </label>
        </div>
        <details key="text" data-configuration-tool="" data-maker-section="text" open>
          <summary>Chữ ghép vào ảnh</summary>
          <MakerTextFields text={doc.text} onText={onText} onComposing={onComposing} />
        </details>
        {props.slotProblem && (
          <p key="slots" role="status" data-configuration-tool="" data-maker-section="materials">
            {props.slotProblem}
          </p>
        )}
        {selected && (
          <div key="part" data-configuration-tool="" data-maker-section="materials">
            <MakerPartEditor part={selected} doc={doc} capacity={capacity} onLayers={props.onLayers} onClose={props.onCloseSelected} />
          </div>
        )}
        <div key="individual" data-configuration-tool="" data-maker-section="materials">
          <label>
            <input
              type="checkbox"
              checked={!!layers.individual}
              onChange={(e) => {
                props.onCloseSelected();
                props.onLayers({ ...layers, individual: e.target.checked }, false);
              }}
            />{' '}
            Màu riêng từng khối
          </label>
          <p>Bấm vào bộ phận trên hình 3D để chỉnh màu, chiều cao và bo mép. Kéo chuột vẫn dùng để xoay hình.</p>
        </div>
        {shownParts.roles.length > 0 && (
          <details key="roles" open data-configuration-tool="" data-maker-section="materials">
            <summary>Màu bộ phận thân &amp; khay</summary>
            {shownParts.roles.map(([role, part]) => (
              <div key={role} className="maker-role-colour">
                <label>
                  {role === 'skirt' ? 'Thân cap (váy + trụ cắm)' : role === 'tray' ? 'Khay lắp switch' : part.name}
                  <ColourInput
                    aria-label={`Màu vật liệu ${role}`}
                    value={layers.roleColors?.[role] ?? part.color}
                    onChange={(e) => props.onLayers({ ...layers, roleColors: { ...layers.roleColors, [role]: e.target.value } }, true)}
                  />
                </label>
                <SlotSelect label="Khe vật liệu" capacity={capacity} value={layers.roleSlots?.[role] ?? part.slot ?? 1} onChange={(slot) => props.onLayers({ ...layers, roleSlots: { ...layers.roleSlots, [role]: slot } }, false)} />
              </div>
            ))}
          </details>
        )}
        {fieldGroups}
        {palette && (
          <details key="layers" open data-configuration-tool="" data-maker-section="materials">
            <summary>Tầng màu và độ cao riêng</summary>
            <ColourLayers layers={layers} artMode={doc.values.artMode} artH={doc.values.artH} palette={palette} capacity={capacity} onLayers={onLayers} />
          </details>
        )}
        {props.batch && (
          <div key="batch" data-maker-section="batch">
            {props.batch}
          </div>
        )}
        <div key="print-check" data-maker-section="print">
          <PrintTextCheck
            parameters={doc.text as unknown as Record<string, unknown>}
            onApply={(next) => props.onText(next as unknown as MakerText, '')}
            onSmooth={() => props.onValue('smooth', Math.max(SMOOTH_FOR_TEXT, Number(doc.values.smooth)), 'value:smooth')}
            smoothLabel="Làm phẳng mảng màu"
          />
        </div>
        {props.pictureTools && (
          <div key="tools" data-maker-section="image">
            {props.pictureTools}
          </div>
        )}
        <details key="profiles" data-maker-section="product">
          <summary>{`Mẫu của bạn (${ownProfiles.length})`}</summary>
          <div key="profile-list">
            <label>
              Tên mẫu Maker
              <input type="text" maxLength={180} value={props.profileName} onChange={(e) => props.onProfileName(e.target.value)} />
            </label>
            <button type="button" onClick={props.onSaveProfile}>
              Lưu cấu hình làm mẫu
            </button>
            <FileButton label="Nhập mẫu / hồ sơ Maker cũ" accept=".json" onFile={props.onImportProfiles} />
            <button type="button" onClick={props.onExportProfiles}>
              Xuất mẫu cấu hình
            </button>
            <ul>
              {ownProfiles.map((p) => (
                <li key={p.name}>
                  <button type="button" onClick={() => props.onApplyProfile(p)}>
                    {p.name}
                  </button>
                  <button type="button" aria-label={`Bỏ mẫu ${p.name}`} onClick={() => props.onRemoveProfile(p.name)}>
                    ×
                  </button>
                </li>
              ))}
            </ul>
          </div>
        </details>
      </StudioSectionPanel>
    </div>
  );
});

// The product choice, closed while a job runs.
function ModeSelect({ mode, onMode }: { mode: string; onMode: (mode: string) => void }) {
  const busy = useMakerBusy();
  return (
    <select value={mode} disabled={busy} onChange={(e) => onMode(e.target.value)}>
      {Object.entries(MODENAME).map(([id, name]) => (
        <option key={id} value={id}>
          {name}
        </option>
      ))}
    </select>
  );
}

// The text's font picker, closed while a job runs: it alone of the text's
// fields reads the busy state, so that a job's start and end leave the rest
// as drawn.
function TextFontPicker(props: Omit<FontPickerProps, 'disabled'>) {
  const busy = useMakerBusy();
  return <FontPicker {...props} disabled={busy} />;
}

// The joined text's own fields, drawn again only when the text changes
// (the font list holds every installed font).
const MakerTextFields = memo(function MakerTextFields({
  text,
  onText,
  onComposing,
}: {
  text: MakerText;
  onText: MakerFieldPanelProps['onText'];
  onComposing: (composing: boolean) => void;
}) {
  const setText = (member: keyof MakerText, value: MakerText[keyof MakerText], key = '') => onText({ ...text, [member]: value }, key);
  const composing = {
    onCompositionStart: () => onComposing(true),
    onCompositionEnd: () => onComposing(false),
  };
  return (
    <>
      <label key="s">
        Chữ Maker
        <textarea maxLength={200} data-testid="maker-text" value={text.s} onChange={(e) => setText('s', e.target.value, 'text:s')} {...composing} />
      </label>
      <div key="font" className="maker-font-field">
        <span>Font chữ Maker</span>
        <TextFontPicker fonts={TEXT_FONTS} value={text.font} name="Font chữ Maker" onChange={(font) => setText('font', font)} />
      </div>
      <label key="side">
        Vị trí chữ Maker
        <select value={text.side} onChange={(e) => setText('side', e.target.value as MakerText['side'])}>
          {SIDES.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      </label>
      {TEXT_NUMBERS.map(([member, label, low, high]) => (
        <NumberSlider
          key={member}
          label={label}
          value={text[member as keyof MakerText] as number}
          min={low}
          max={high}
          step={0.1}
          unit="mm"
          onChange={(v) => setText(member as keyof MakerText, v, `value:text.${member}`)}
        />
      ))}
      <label key="plate">
        <input type="checkbox" checked={text.plateOn} onChange={(e) => setText('plateOn', e.target.checked)} /> Đế chữ Maker
      </label>
    </>
  );
});

// The fields of "Tầng màu và độ cao riêng": per palette entry its colour,
// height, slot and bevel; drawn again only when one of these inputs changes.
// The group's details element stays with the panel, where the settings
// column sorts it into its section by its mark and summary.
const ColourLayers = memo(function ColourLayers({
  layers,
  artMode,
  artH,
  palette,
  capacity,
  onLayers,
}: {
  layers: MakerLayers;
  artMode: Values[string];
  artH: Values[string];
  palette: string[];
  capacity: number;
  onLayers: MakerFieldPanelProps['onLayers'];
}) {
  const layerColour = (i: number) => layers.colors?.[String(i)] ?? palette[i];
  return (
    <>
      <label key="base">
        Màu đế
        <ColourSelect
          color={layerColour(layers.baseColor ?? 0)}
          value={layers.baseColor ?? 0}
          onChange={(e) => onLayers({ ...layers, baseColor: Number(e.target.value) }, false)}
        >
          {palette.map((_, i) => (
            <option key={i} value={i}>{`${i + 1} · ${layerColour(i)}`}</option>
          ))}
        </ColourSelect>
      </label>
      <label key="background">
        Màu loại khỏi nền
        <select
          value={layers.bgSel === undefined || layers.bgSel === null ? 'auto' : String(layers.bgSel)}
          onChange={(e) => onLayers({ ...layers, bgSel: e.target.value === 'auto' ? null : Number(e.target.value) }, false)}
        >
          <option value="auto">Tự nhận diện</option>
          <option value="-1">Không loại màu</option>
          {palette.map((hex, i) => (
            <option key={i} value={i}>{`${i + 1} · ${layers.colors?.[String(i)] ?? hex}`}</option>
          ))}
        </select>
      </label>
      {palette.map((hex, i) => {
        const key = `c${i}`;
        const bevel = layers.bevels?.[key];
        const setBevel = (shape: string, r: number) => onLayers({ ...layers, bevels: { ...layers.bevels, [key]: { shape, r, seg: 3 } } }, false);
        return (
          <fieldset key={i} className="maker-layer-row">
            <legend>{`Tầng ${i + 1}`}</legend>
            <label>
              {`Màu tầng ${i + 1}`}
              <ColourInput value={layers.colors?.[String(i)] ?? hex} onChange={(e) => onLayers({ ...layers, colors: { ...layers.colors, [String(i)]: e.target.value } }, true)} />
            </label>
            <label>
              {`Độ cao tầng ${i + 1} (mm)`}
              <NumberBox
                min={0.05}
                max={20}
                step={0.1}
                disabled={artMode !== 'noi'}
                placeholder={String(artH)}
                value={layers.heights?.[key]}
                onChange={(height) => onLayers({ ...layers, heights: { ...layers.heights, [key]: height } }, false)}
                onEmpty={() => {
                  const heights = { ...layers.heights };
                  delete heights[key];
                  onLayers({ ...layers, heights }, false);
                }}
              />
            </label>
            <label>
              {`Đầu / slot in tầng ${i + 1}`}
              <select value={layers.slots?.[String(i)] ?? i + 1} onChange={(e) => onLayers({ ...layers, slots: { ...layers.slots, [String(i)]: Number(e.target.value) } }, false)}>
                {Array.from({ length: capacity }, (_, s) => (
                  <option key={s} value={s + 1}>
                    {s + 1}
                  </option>
                ))}
              </select>
            </label>
            <BevelChoice
              shapeLabel={`Bo cạnh tầng ${i + 1}`}
              radiusLabel={`Bán kính bo tầng ${i + 1}`}
              shapes={BEVEL_SHAPES}
              shape={bevel?.shape ?? 'khong'}
              radius={bevel?.r ?? 0.6}
              onShape={(shape) => setBevel(shape, bevel?.r ?? 0.6)}
              onRadius={(r) => setBevel(bevel?.shape ?? 'tron', r)}
            />
          </fieldset>
        );
      })}
      <p key="note">Độ cao riêng áp dụng khi chọn kiểu họa tiết nổi.</p>
    </>
  );
});

// A bevel's shape and its radius (0..3 mm).
function BevelChoice(props: {
  shapeLabel: string;
  radiusLabel: string;
  shapes: [string, string][];
  shape: string;
  radius: number;
  onShape: (shape: string) => void;
  onRadius: (r: number) => void;
}) {
  return (
    <>
      <label>
        {props.shapeLabel}
        <select value={props.shape} onChange={(e) => props.onShape(e.target.value)}>
          {props.shapes.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      </label>
      <label>
        {props.radiusLabel}
        <NumberBox min={0} max={3} step={0.1} value={props.radius} onChange={props.onRadius} />
      </label>
    </>
  );
}

function SlotSelect({ label, capacity, value, onChange }: { label: string; capacity: number; value: number; onChange: (slot: number) => void }) {
  return (
    <label>
      {label}
      <select value={value} onChange={(e) => onChange(Number(e.target.value))}>
        {Array.from({ length: capacity }, (_, i) => (
          <option key={i} value={i + 1}>{`Khe ${i + 1}`}</option>
        ))}
      </select>
    </label>
  );
}

function spread(triangles: Float32Array, axis: number): number {
  let low = Infinity;
  let high = -Infinity;
  for (let i = axis; i < triangles.length; i += 3) {
    low = Math.min(low, triangles[i]);
    high = Math.max(high, triangles[i]);
  }
  return high > low ? high - low : 0;
}

const PART_BEVELS: [string, string][] = [
  ['khong', 'Không bo'],
  ['tron', 'Bo tròn'],
  ['vat', 'Vát cạnh'],
  ['bac', 'Bo bậc'],
];

// The part picked in the 3-D view: its colour and slot, its own height and bevel.
export function MakerPartEditor({
  part,
  doc,
  capacity,
  onLayers,
  onClose,
}: {
  part: MakerPart;
  doc: MakerDocument;
  capacity: number;
  onLayers: MakerFieldPanelProps['onLayers'];
  onClose: () => void;
}) {
  const layers = doc.layers;
  const key = part.editKey ?? part.name;
  const role = part.materialRole ?? (typeof part.role === 'string' && part.role !== '' ? part.role : undefined);
  const layer = String(part.layerIndex ?? 0);
  const heading = part.name.startsWith('Mau-') ? `Lớp màu ${(part.layerIndex ?? 0) + 1} · ${layers.individual ? 'khối riêng' : 'cả lớp'}` : part.name;
  const size = [0, 1, 2].map((axis) => spread(part.triangles, axis).toFixed(1)).join(' × ');
  const setColour = (colour: string) => {
    if (role) onLayers({ ...layers, roleColors: { ...layers.roleColors, [role]: colour } }, true);
    else if (layers.individual) onLayers({ ...layers, partColors: { ...layers.partColors, [key]: colour } }, true);
    else onLayers({ ...layers, colors: { ...layers.colors, [layer]: colour } }, true);
  };
  const slot = part.slot ?? layers.slots?.[layer] ?? 1;
  const setSlot = (value: number) => {
    if (role) onLayers({ ...layers, roleSlots: { ...layers.roleSlots, [role]: value } }, false);
    else if (layers.individual) onLayers({ ...layers, partSlots: { ...layers.partSlots, [key]: value } }, false);
    else onLayers({ ...layers, slots: { ...layers.slots, [layer]: value } }, false);
  };
  // With "Màu riêng từng khối" the height is this part's own, else its layer's.
  const heightKey = partHeightKey(part, layers);
  // A height set by the user shows as set; a measured one to two decimals.
  const ownHeight = layers.heights?.[heightKey] ?? layers.heights?.[`c${layer}`];
  const height = ownHeight ?? Number((typeof part.z0 === 'number' && typeof part.z1 === 'number' ? part.z1 - part.z0 : Number(doc.values.artH)).toFixed(2));
  const setHeight = (value: number) => onLayers({ ...layers, heights: { ...layers.heights, [heightKey]: value } }, false);
  const bevel = layers.bevels?.[key];
  const shape = bevel?.shape ?? (doc.values.topBevel ? String(doc.values.topBevelShape) : 'khong');
  const radius = bevel?.r ?? Number(doc.values.topBevelR ?? 0.6);
  const setBevel = (nextShape: string, r: number) => onLayers({ ...layers, bevels: { ...layers.bevels, [key]: { shape: nextShape, r, seg: bevel?.seg ?? 3 } } }, false);
  const reset = () => {
    const without = <T,>(record: Record<string, T> | undefined, member: string | undefined) => {
      const next = { ...record };
      if (member !== undefined) delete next[member];
      return next;
    };
    onLayers(
      {
        ...layers,
        heights: without(without(layers.heights, key), heightKey),
        bevels: without(layers.bevels, key),
        partColors: without(layers.partColors, key),
        partSlots: without(layers.partSlots, key),
        roleColors: without(layers.roleColors, role),
        roleSlots: without(layers.roleSlots, role),
      },
      false,
    );
  };
  return (
    <div className="maker-part-editor" aria-label="Chỉnh sửa bộ phận" role="group">
      <h3>{heading}</h3>
      <button type="button" aria-label="Đóng chỉnh sửa bộ phận" onClick={onClose}>
        ×
      </button>
      <p>{`${size} mm`}</p>
      <label>
        Màu bộ phận
        <ColourInput value={part.color} onChange={(e) => setColour(e.target.value)} />
      </label>
      <SlotSelect label="Khe vật liệu bộ phận" capacity={capacity} value={slot} onChange={setSlot} />
      {part.art && doc.values.artMode === 'noi' && (
        <div>
          <label>
            Chiều cao khối (mm)
            <NumberBox min={0.05} max={20} step={0.1} value={height} onChange={setHeight} />
          </label>
          {[0.6, 1.2, 1.8, 2.4, 3.6, 6].map((h) => (
            <button key={h} type="button" onClick={() => setHeight(h)}>
              {h}
            </button>
          ))}
        </div>
      )}
      {part.art && doc.values.artMode !== 'noi' && <p>Chọn kiểu “Nổi” để chỉnh chiều cao riêng của hoạ tiết.</p>}
      {part.bevelable && (
        <div>
          <BevelChoice
            shapeLabel="Bo mép bộ phận"
            radiusLabel="Bán kính bo (mm)"
            shapes={PART_BEVELS}
            shape={shape}
            radius={radius}
            onShape={(next) => setBevel(next, radius)}
            onRadius={(r) => setBevel(shape, r)}
          />
          <p>Chưa đặt riêng sẽ dùng thông số bo mép chung.</p>
        </div>
      )}
      <button type="button" onClick={reset}>
        Dùng lại cấu hình chung
      </button>
    </div>
  );
}

// "Lắp thử clicky · switch MX": where the reference switch sits and how far it is pressed.
function ClickyAssembly(props: ColumnProps) {
  const assembly = props.doc.assembly;
  const result = props.assemblyResult;
  const set = (member: keyof MakerAssembly, value: number | boolean) => props.onAssembly({ ...(assembly ?? NEW_ASSEMBLY), [member]: value });
  return (
    <details open data-maker-section="product">
      <summary>Lắp thử clicky · switch MX</summary>
      <label>
        <input type="checkbox" checked={!!assembly} onChange={(e) => props.onAssembly(e.target.checked ? { ...NEW_ASSEMBLY } : null, e.target.checked)} /> Dựng cảnh lắp ráp có
        switch tham chiếu
      </label>
      {assembly && (
        <div>
          {(['x', 'y', 'z'] as const).map((axis) => (
            <label key={axis}>
              {`Dịch switch ${axis.toUpperCase()} (mm)`}
              <NumberBox min={-20} max={20} step={0.1} value={assembly[axis]} onChange={(value) => set(axis, value)} />
            </label>
          ))}
          <label>
            Xoay switch (độ)
            <NumberBox min={-360} max={360} value={assembly.xoay} onChange={(value) => set('xoay', value)} />
          </label>
          <label>
            <input type="checkbox" checked={assembly.lat} onChange={(e) => set('lat', e.target.checked)} /> Lật switch
          </label>
        </div>
      )}
      {assembly && result && (
        <div>
          <label>
            Nhấn thử (mm)
            <input type="range" min={0} max={result.fit.nhanMax} step={0.05} value={props.press} onChange={(e) => props.onPress(Number(e.target.value))} />
            <span>{`${props.press.toFixed(2)} / ${result.fit.nhanMax.toFixed(2)} mm`}</span>
          </label>
          <label>
            <input type="checkbox" checked={props.seeThrough} onChange={(e) => props.onSeeThrough(e.target.checked)} /> Xuyên thấu cap / khay
          </label>
          <p>{assemblyFitText(result.fit)}</p>
          {result.fit.vuong && <p>{result.fit.vuong}</p>}
        </div>
      )}
      <p>Switch MX chỉ để xem lắp thử; file in chứa chi tiết cần in. Đổi vị trí cần dựng lại để tính độ khít.</p>
    </details>
  );
}
