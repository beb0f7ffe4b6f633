// The small input controls of every studio form: a number box with an
// optional slider (`NumberSlider`), a colour picker shown as a swatch and
// its code (`ColourInput`), a select with a swatch of the chosen colour
// (`ColourSelect`) and a file button in the page's own words (`FileButton`).
import { useEffect, useId, useState, type InputHTMLAttributes, type SelectHTMLAttributes } from 'react';

export interface NumberLimits {
  min?: number;
  max?: number;
}

function clamp(value: number, limits: NumberLimits): number {
  let out = value;
  if (limits.min !== undefined) out = Math.max(limits.min, out);
  if (limits.max !== undefined) out = Math.min(limits.max, out);
  return out;
}

// While typing: a finite value inside the limits is passed on at once;
// anything else waits for the box to be left.
export function typedNumber(text: string, limits: NumberLimits): number | undefined {
  if (text.trim() === '') return undefined;
  const value = Number(text);
  if (!Number.isFinite(value) || clamp(value, limits) !== value) return undefined;
  return value;
}

// On leaving the box: an empty or unreadable entry reverts to the current
// value, any other entry is clamped to the limits.
export function committedNumber(text: string, current: number, limits: NumberLimits): number {
  if (text.trim() === '') return current;
  const value = Number(text);
  return Number.isFinite(value) ? clamp(value, limits) : current;
}

export interface NumberSliderProps {
  label: string;
  value: number;
  min?: number;
  max?: number;
  step?: number;
  unit?: string;
  disabled?: boolean;
  onChange: (value: number) => void;
}

export function NumberSlider({ label, value, min, max, step, unit, disabled, onChange }: NumberSliderProps) {
  const id = useId();
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const limits = { min, max };
  const hasRange = min !== undefined && max !== undefined;
  return (
    <div className="number-slider">
      <label htmlFor={id}>{label}</label>
      <span className="number-slider-box">
        <input
          id={id}
          type="number"
          inputMode="decimal"
          value={text}
          min={min}
          max={max}
          step={step}
          disabled={disabled}
          onChange={(event) => {
            setText(event.target.value);
            const typed = typedNumber(event.target.value, limits);
            if (typed !== undefined && typed !== value) onChange(typed);
          }}
          onBlur={() => {
            const committed = committedNumber(text, value, limits);
            setText(String(committed));
            if (committed !== value) onChange(committed);
          }}
        />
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
