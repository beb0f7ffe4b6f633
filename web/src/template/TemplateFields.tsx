// The field grid of a template configuration, the history buttons
// ("Quay lại" / "Tiến tới") and the reset button shared by the studios.
import { RotateCcw, Redo2, Undo2 } from 'lucide-react';
import { BankPicker } from '../bank/BankPicker';
import { FontPicker } from '../fonts/FontPicker';
import { CATALOG_PICKER_FONTS } from '../fonts/packFonts';
import { ColourInput, NumberSlider } from '../studio/inputs';
import type { EditHistory } from './editHistory';
import type { TemplateField } from './templateConfig';
import { getValue, hasValue } from './templatePath';

const BANK_SEGMENTS = new Set(['qrBank', 'bank', 'qr2Bank']);
const DEFAULT_TEXT_LIMIT = 400;

function lastSegment(path: string): string {
  const parts = path.split('.');
  return parts[parts.length - 1];
}

export function fieldShown(field: TemplateField, document: unknown): boolean {
  if (!field.showIf) return true;
  return hasValue(document, field.showIf.path) && getValue(document, field.showIf.path) === field.showIf.equals;
}

export interface TemplateFieldsProps {
  fields: TemplateField[];
  document: unknown;
  onChange: (path: string, value: unknown) => void;
  disabled?: boolean;
}

export function TemplateFields({ fields, document, onChange, disabled }: TemplateFieldsProps) {
  return (
    <div className="template-fields">
      {fields.filter((field) => fieldShown(field, document) && hasValue(document, field.path)).map((field) => (
        <TemplateFieldInput key={field.path} field={field} value={getValue(document, field.path)} onChange={onChange} disabled={disabled} />
      ))}
    </div>
  );
}

function TemplateFieldInput({ field, value, onChange, disabled }: { field: TemplateField; value: unknown; onChange: (path: string, value: unknown) => void; disabled?: boolean }) {
  const change = (next: unknown) => onChange(field.path, next);
  // The maker page finds its own fields by their value name.
  const valueName = field.path.startsWith('values.') ? field.path.slice('values.'.length) : undefined;
  if (BANK_SEGMENTS.has(lastSegment(field.path))) {
    return (
      <div className="template-field" data-field={valueName}>
        <BankPicker value={String(value ?? '')} disabled={disabled} onChange={change} />
      </div>
    );
  }
  switch (field.type) {
    case 'boolean':
      return (
        <label className="template-field template-field-check" data-field={valueName}>
          <input type="checkbox" checked={value === true} disabled={disabled} onChange={(event) => change(event.target.checked)} />
          <span>{field.label}</span>
        </label>
      );
    case 'number':
      return (
        <div className="template-field" data-field={valueName}>
          <NumberSlider label={field.label} value={Number(value)} min={field.min} max={field.max} step={field.step ?? 1} disabled={disabled} onChange={change} />
        </div>
      );
    case 'color':
      return (
        <label className="template-field" data-field={valueName}>
          <span>{field.label}</span>
          <ColourInput value={String(value)} disabled={disabled} onChange={(event) => change(event.target.value)} />
        </label>
      );
    case 'font': {
      // The field's own fonts with their samples, else the catalogue's and
      // those installed on the computer.
      const fonts = field.options ? field.options.map((option) => ({ value: String(option.value), label: option.label, previewUrl: option.previewUrl })) : CATALOG_PICKER_FONTS;
      return (
        <div className="template-field" data-field={valueName}>
          <span>{field.label}</span>
          <FontPicker fonts={fonts} allowInstalled={!field.options} value={String(value ?? '')} name={field.label} disabled={disabled} onChange={change} />
        </div>
      );
    }
    case 'select': {
      const options = field.options ?? [];
      const index = options.findIndex((option) => option.value === value);
      return (
        <label className="template-field" data-field={valueName}>
          <span>{field.label}</span>
          <select value={index} disabled={disabled} onChange={(event) => change(options[Number(event.target.value)].value)}>
            {options.map((option, position) => (
              <option key={position} value={position}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
      );
    }
    default:
      return (
        <label className="template-field" data-field={valueName}>
          <span>{field.label}</span>
          <input type="text" value={String(value ?? '')} maxLength={field.maxLength ?? DEFAULT_TEXT_LIMIT} disabled={disabled} onChange={(event) => change(event.target.value)} />
        </label>
      );
  }
}

export function HistoryButtons({ history, busy }: { history: EditHistory; busy?: boolean }) {
  return (
    <div className="history-buttons" role="group" aria-label="Lịch sử chỉnh sửa">
      <button type="button" disabled={busy || !history.canUndo} onClick={history.undo} title="Quay lại cấu hình trước">
        <Undo2 aria-hidden="true" size={16} /> Quay lại
      </button>
      <button type="button" disabled={busy || !history.canRedo} onClick={history.redo} title="Tiến tới cấu hình sau">
        <Redo2 aria-hidden="true" size={16} /> Tiến tới
      </button>
    </div>
  );
}

export function ResetButton({ onReset, disabled }: { onReset: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="reset-button" disabled={disabled} onClick={onReset} title="Đưa thông số về mặc định. Có thể dùng Quay lại để khôi phục.">
      <RotateCcw aria-hidden="true" size={16} /> Khôi phục mặc định
    </button>
  );
}
