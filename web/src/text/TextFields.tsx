// The controls of the text studio's parameters: one control for each key,
// chosen by the key's kind (list, check box, font, select, colour, number
// with its range, text), and the form's parameter groups split into the
// sections and section groups of the inspector.
import { type ReactNode } from 'react';
import { BankPicker } from '../bank/BankPicker';
import { FontPicker } from '../fonts/FontPicker';
import { CATALOG_PICKER_FONTS } from '../fonts/packFonts';
import { ColourInput, NumberBox } from '../studio/inputs';
import { DEFAULTS, FIELDS, RANGES, fieldLabel, type ParameterValue, type TextParameters } from './textCatalog';
import { FIELD_GROUPS, isShown, sectionOf } from './textDocument';

export interface FieldProps {
  name: string;
  parameters: TextParameters;
  disabled?: boolean;
  onChange: (key: string, value: ParameterValue) => void;
}

// The catalogue's fonts as this program can build them: those the font pack
// lacks are shown greyed.
const MAIN_FONT = CATALOG_PICKER_FONTS;
const SECOND_FONT = [{ value: '', label: 'Cùng font dòng chính' }, ...MAIN_FONT];

// A number box that passes every edit on, inside the range or not: an
// emptied box is null where the default is null, otherwise a value that is
// not a number (the document is then invalid until the box is corrected).
function TextNumberBox({ name, value, onChange, disabled, label, min, max, step, placeholder, nullable }: {
  name: string;
  value: unknown;
  label: string;
  min?: number;
  max?: number;
  step?: number;
  placeholder?: string;
  nullable: boolean;
  disabled?: boolean;
  onChange: (value: number | null) => void;
}) {
  return (
    <label className="text-field" data-text-field={name}>
      <span>{label}</span>
      <NumberBox
        value={typeof value === 'number' ? value : null}
        min={min}
        max={max}
        step={step}
        unchecked
        placeholder={placeholder}
        disabled={disabled}
        onChange={onChange}
        onEmpty={nullable ? () => onChange(null) : undefined}
      />
    </label>
  );
}

function ListEditor({ name, parameters, disabled, onChange }: FieldProps) {
  const list = (Array.isArray(parameters[name]) ? parameters[name] : []) as unknown[];
  const points = name === 'viTriCau';
  const update = (next: unknown[]) => onChange(name, next);
  return (
    <fieldset className="text-field text-list" data-text-field={name}>
      <legend>{fieldLabel(name)}</legend>
      {list.length === 0 ? <p>Dùng thông số tự động. Thêm mục nếu muốn chỉnh riêng.</p> : null}
      {list.map((entry, index) => (
        <div key={index} className="text-list-entry">
          {points
            ? (['x', 'y'] as const).map((axis) => (
                <TextNumberBox
                  key={axis}
                  name={`${name}.${index}.${axis}`}
                  label={`Cầu ${index + 1} · ${axis.toUpperCase()} (mm)`}
                  value={(entry as Record<string, number>)[axis]}
                  min={-400}
                  max={400}
                  step={0.1}
                  nullable={false}
                  disabled={disabled}
                  onChange={(value) => update(list.map((old, i) => (i === index ? { ...(old as object), [axis]: value } : old)))}
                />
              ))
            : (
                <TextNumberBox
                  name={`${name}.${index}`}
                  label={`Tầng ${index + 1} (mm)`}
                  value={entry}
                  min={0}
                  max={20}
                  step={0.1}
                  placeholder="Tự động"
                  nullable
                  disabled={disabled}
                  onChange={(value) => update(list.map((old, i) => (i === index ? value : old)))}
                />
              )}
          <button type="button" disabled={disabled} onClick={() => update(list.filter((_, i) => i !== index))}>
            Xóa
          </button>
        </div>
      ))}
      <button type="button" disabled={disabled || list.length >= 200} onClick={() => update([...list, points ? { x: 0, y: 0 } : null])}>
        {points ? 'Thêm vị trí cầu' : 'Thêm tầng'}
      </button>
    </fieldset>
  );
}

export function TextField({ name, parameters, disabled, onChange }: FieldProps) {
  const label = fieldLabel(name);
  const value = parameters[name];
  const fallback = DEFAULTS[name];
  const options = FIELDS[name]?.options ?? [];
  if (Array.isArray(fallback)) return <ListEditor name={name} parameters={parameters} disabled={disabled} onChange={onChange} />;
  if (typeof fallback === 'boolean') {
    return (
      <label className="text-field is-check" data-text-field={name}>
        <input type="checkbox" checked={value === true} disabled={disabled} onChange={(event) => onChange(name, event.target.checked)} />
        <span>{label}</span>
      </label>
    );
  }
  if (name === 'font' || name === 'fontPhu') {
    return (
      <div className="text-field" data-text-field={name}>
        <span>{label}</span>
        <FontPicker fonts={name === 'font' ? MAIN_FONT : SECOND_FONT} value={String(value ?? '')} name={label} disabled={disabled} onChange={(id) => onChange(name, id)} />
      </div>
    );
  }
  if (name === 'qrBank') {
    return (
      <div className="text-field" data-text-field={name}>
        <BankPicker value={String(value ?? '')} disabled={disabled} onChange={(bin) => onChange(name, bin)} />
      </div>
    );
  }
  if (options.length > 0) {
    const shownOptions = name === 'trangTri' && !parameters.svgData ? options.filter((option) => option.value !== 'rieng') : options;
    return (
      <label className="text-field" data-text-field={name}>
        <span>{label}</span>
        <select
          value={String(value)}
          disabled={disabled}
          // The option's own value: "soCau" mixes the numbers of its default
          // with the text "2-lap".
          onChange={(event) => onChange(name, shownOptions.find((option) => String(option.value) === event.target.value)?.value ?? event.target.value)}
        >
          {shownOptions.map((option) => (
            <option key={String(option.value)} value={String(option.value)}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
    );
  }
  if (name.startsWith('mau')) {
    return (
      <label className="text-field" data-text-field={name}>
        <span>{label}</span>
        <ColourInput value={String(value || '#000000')} aria-label={label} disabled={disabled} onChange={(event) => onChange(name, event.target.value)} />
      </label>
    );
  }
  const range = RANGES[name];
  if (range || typeof fallback === 'number') {
    return (
      <TextNumberBox
        name={name}
        label={label}
        value={value}
        min={range?.min}
        max={range?.max}
        step={range?.buoc}
        nullable={fallback === null}
        disabled={disabled}
        onChange={(next) => onChange(name, next)}
      />
    );
  }
  return (
    <label className="text-field" data-text-field={name}>
      <span>{label}</span>
      <input type="text" value={String(value ?? '')} disabled={disabled} onChange={(event) => onChange(name, event.target.value)} />
    </label>
  );
}

// The parameter groups as section groups (<details> per section and name),
// in the form's order; a group with no shown key is left out.
export function parameterGroups(parameters: TextParameters, search: string, disabled: boolean, onChange: FieldProps['onChange']): ReactNode[] {
  const blocks: { section: string; name: string; keys: string[] }[] = [];
  for (const group of FIELD_GROUPS) {
    for (const key of group.keys) {
      if (!isShown(key, parameters, search)) continue;
      const place = sectionOf(key, group.name);
      let block = blocks.find((entry) => entry.section === place.section && entry.name === place.name);
      if (!block) {
        block = { ...place, keys: [] };
        blocks.push(block);
      }
      block.keys.push(key);
    }
  }
  return blocks.map((block) => (
    <details key={`${block.section}:${block.name}`} data-maker-section={block.section}>
      <summary>{block.name}</summary>
      {block.keys.map((key) => (
        <TextField key={key} name={key} parameters={parameters} disabled={disabled} onChange={onChange} />
      ))}
    </details>
  ));
}
