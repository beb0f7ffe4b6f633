// The small input controls of every studio form: the page's one number box
// (`NumberBox`) and that box with its label, unit and optional slider
// (`NumberSlider`), a colour picker shown as a swatch and
// its code (`ColourInput`), a select with a swatch of the chosen colour
// (`ColourSelect`) and a file button in the page's own words (`FileButton`).
import { useEffect, useId, useState, type InputHTMLAttributes, type Ref, type SelectHTMLAttributes } from 'react';

export interface NumberLimits {
  min?: number;
  max?: number;
}

// How a number box treats what is typed into it. `emptiable`: an emptied box
// is a value of its own ("not set"). `unchecked`: every edit is passed on as
// typed, inside the limits or not, and the document's own check judges it.
export interface NumberRule extends NumberLimits {
  emptiable?: boolean;
  unchecked?: boolean;
}

function clamp(value: number, limits: NumberLimits): number {
  let out = value;
  if (limits.min !== undefined) out = Math.max(limits.min, out);
  if (limits.max !== undefined) out = Math.min(limits.max, out);
  return out;
}

// The number a typed text reads as: null when empty, NaN when unreadable.
function readNumber(text: string): number | null {
  return text.trim() === '' ? null : Number(text);
}

function sameNumber(a: number | null | undefined, b: number | null | undefined): boolean {
  const left = a ?? null;
  const right = b ?? null;
  return left === right || (Number.isNaN(left) && Number.isNaN(right));
}

// What the box shows for a value: nothing for an absent or unreadable one.
function shownNumber(value: number | null | undefined): string {
  return value === null || value === undefined || Number.isNaN(value) ? '' : String(value);
}

// While typing: what is passed on at once. A finite value inside the
// limits; null for an emptied box that may be empty; undefined: nothing
// yet, the text waits for the box to be left.
export function typedNumber(text: string, rule: NumberRule): number | null | undefined {
  const value = readNumber(text);
  if (value === null) return rule.emptiable ? null : rule.unchecked ? Number.NaN : undefined;
  if (rule.unchecked) return value;
  return Number.isFinite(value) && clamp(value, rule) === value ? value : undefined;
}

// On leaving the box: the value it settles on. An emptied box keeps null
// where it may be empty, else it reverts to the current value, as an
// unreadable entry does; any other entry is clamped to the limits. An
// unchecked box keeps what was typed (undefined).
export function committedNumber(text: string, current: number | null, rule: NumberRule): number | null | undefined {
  if (rule.unchecked) return undefined;
  const value = readNumber(text);
  if (value === null) return rule.emptiable ? null : current;
  return Number.isFinite(value) ? clamp(value, rule) : current;
}

// An arrow key: one step up or down from what the box reads (else from the
// current value, else from the lower limit or 0), kept to the step's
// decimals so that 0.1 + 0.2 shows as 0.3, and within the limits.
export function steppedNumber(text: string, current: number | null, step: number, direction: 1 | -1, limits: NumberLimits): number {
  const typed = readNumber(text);
  const from = typed !== null && Number.isFinite(typed) ? typed : current !== null && Number.isFinite(current) ? current : (limits.min ?? 0);
  const decimals = Math.max(decimalsOf(step), decimalsOf(from));
  return clamp(Number((from + direction * step).toFixed(Math.min(decimals, 10))), limits);
}

function decimalsOf(value: number): number {
  const text = String(value);
  return text.includes('e') ? 10 : (text.split('.')[1]?.length ?? 0);
}

export interface NumberBoxProps
  extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'defaultValue' | 'min' | 'max' | 'step' | 'onChange' | 'onBlur' | 'onKeyDown'> {
  value: number | null | undefined;
  min?: number;
  max?: number;
  // Arrow-key step; 1 when absent.
  step?: number;
  // Every edit passed on as typed (see `NumberRule`).
  unchecked?: boolean;
  ref?: Ref<HTMLInputElement>;
  onChange: (value: number) => void;
  // Given: an emptied box is passed on at once as this call.
  onEmpty?: () => void;
}

// The page's one number box. It keeps the typed text itself (a web view's
// number input reads "1." and "-" as empty), so nothing is rewritten while
// the user types: a value the rule accepts is passed on at once, the rest
// waits until the box is left. A change of the value from outside shows
// unless the text already reads as it.
export function NumberBox({ value, min, max, step, unchecked, onChange, onEmpty, ...rest }: NumberBoxProps) {
  const [text, setText] = useState(() => shownNumber(value));
  useEffect(() => setText((old) => (sameNumber(readNumber(old), value) ? old : shownNumber(value))), [value]);
  const rule: NumberRule = { min, max, emptiable: onEmpty !== undefined, unchecked };
  const current = value ?? null;
  const pass = (next: number | null) => {
    if (sameNumber(next, current)) return;
    if (next === null) onEmpty?.();
    else onChange(next);
  };
  return (
    <input
      type="text"
      inputMode="decimal"
      role="spinbutton"
      autoComplete="off"
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={current !== null && Number.isFinite(current) ? current : undefined}
      {...rest}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        const typed = typedNumber(event.target.value, rule);
        if (typed !== undefined) pass(typed);
      }}
      onBlur={() => {
        const committed = committedNumber(text, current, rule);
        if (committed === undefined) return;
        setText(shownNumber(committed));
        pass(committed);
      }}
      onKeyDown={(event) => {
        if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
        event.preventDefault();
        const next = steppedNumber(text, current, step ?? 1, event.key === 'ArrowUp' ? 1 : -1, rule);
        setText(shownNumber(next));
        pass(next);
      }}
    />
  );
}

export interface NumberSliderProps {
  label: string;
  value: number;
  min?: number;
  max?: number;
  step?: number;
  unit?: string;
  disabled?: boolean;
  // The box alone, without the slider beside it.
  plain?: boolean;
  onChange: (value: number) => void;
}

export function NumberSlider({ label, value, min, max, step, unit, disabled, plain, onChange }: NumberSliderProps) {
  const id = useId();
  const hasRange = !plain && min !== undefined && max !== undefined;
  return (
    <div className="number-slider">
      <label htmlFor={id}>{label}</label>
      <span className="number-slider-box">
        <NumberBox id={id} value={value} min={min} max={max} step={step} disabled={disabled} onChange={onChange} />
        {unit ? <span className="number-slider-unit">{unit}</span> : null}
      </span>
      {hasRange ? (
        <input
          type="range"
          aria-label={`Kéo ${label}`}
          value={value}
          min={min}
          max={max}
          step={step}
          disabled={disabled}
          onChange={(event) => onChange(Number(event.target.value))}
        />
      ) : null}
    </div>
  );
}

export interface ColourInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value'> {
  value: string;
}

export function ColourInput({ value, className, disabled, ...rest }: ColourInputProps) {
  return (
    <span className={`colour-input${disabled ? ' is-disabled' : ''}${className ? ` ${className}` : ''}`}>
      <input type="color" value={value} disabled={disabled} {...rest} />
      <span className="colour-input-code" aria-hidden="true">
        {value.toUpperCase()}
      </span>
    </span>
  );
}

export interface ColourSelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'color'> {
  color?: string | null;
}

export function ColourSelect({ color, className, disabled, children, ...rest }: ColourSelectProps) {
  return (
    <span className={`colour-select${disabled ? ' is-disabled' : ''}${className ? ` ${className}` : ''}`}>
      <span
        className={`colour-select-swatch${color ? '' : ' is-empty'}`}
        style={color ? { background: color } : undefined}
        aria-hidden="true"
      />
      <select disabled={disabled} {...rest}>
        {children}
      </select>
    </span>
  );
}

export interface FileButtonProps {
  label: string;
  // The button's own words (default "Chọn tệp…").
  face?: string;
  accept: string;
  disabled?: boolean;
  testId?: string;
  onFile: (file: File) => void;
}

export interface FilesButtonProps extends Omit<FileButtonProps, 'onFile'> {
  multiple?: boolean;
  onFiles: (files: File[]) => void;
}

// The browser's own file control speaks the system's language ("Choose
// File", "No file chosen"); this one keeps the real input for the keyboard
// and the test drivers but shows a Vietnamese button face.
export function FilesButton({ label, face = 'Chọn tệp…', accept, multiple, disabled, testId, onFiles }: FilesButtonProps) {
  return (
    <label className="file-button" aria-disabled={disabled || undefined}>
      <span className="file-button-label">{label}</span>
      <span className="file-button-face" aria-hidden="true">
        {face}
      </span>
      <input
        type="file"
        className="visually-hidden"
        accept={accept}
        multiple={multiple}
        disabled={disabled}
        data-testid={testId}
        onChange={(event) => {
          // Cleared, so that choosing the same file again is still a change.
          const files = Array.from(event.target.files ?? []);
          event.target.value = '';
          if (files.length > 0) onFiles(files);
        }}
      />
    </label>
  );
}

export function FileButton({ onFile, ...props }: FileButtonProps) {
  return <FilesButton {...props} onFiles={([file]) => onFile(file)} />;
}
