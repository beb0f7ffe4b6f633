// Types of printer_settings.js for the studio page, which imports it as it is.
export interface PrinterSnapshot {
  profile: { ten: string; voi: string[]; khe: number; ban: [number, number] };
  settings: Record<string, unknown> & { printer_settings_id: string; print_settings_id: string; printer_model: string };
}
export const PRINTERS: Readonly<{ bambu: PrinterSnapshot; u1: PrinterSnapshot }>;
export function inKeyOrder<T extends Record<string, unknown>>(object: T): T;
