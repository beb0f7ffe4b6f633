// The fonts installed on the computer, asked of the desktop once per page
// life: the list, and each font's sample picture (SVG text drawn by the
// native side). A failed request is dropped so the next one asks again.
import { invokeCommand, isDesktopHost } from '../native/bridge';

export interface InstalledFont {
  id: string;
  family: string;
  style: string;
  label: string;
}

const INSTALLED_ID = /^system:[0-9a-f]{64}$/;

export function isInstalledId(id: string): boolean {
  return INSTALLED_ID.test(id);
}

// Keeps the entries whose id has the installed form and whose label is text.
export function readInstalledFonts(reply: unknown): InstalledFont[] {
  if (!Array.isArray(reply)) return [];
  return reply.filter(
    (entry): entry is InstalledFont =>
      entry !== null && typeof entry === 'object' && typeof entry.id === 'string' && isInstalledId(entry.id) && typeof entry.label === 'string',
  );
}

let listRequest: Promise<InstalledFont[]> | null = null;
const samples = new Map<string, Promise<string>>();

export function installedFonts(): Promise<InstalledFont[]> {
  if (!isDesktopHost()) return Promise.resolve([]);
  if (!listRequest) {
    const request = invokeCommand('list_installed_fonts').then(readInstalledFonts);
    listRequest = request;
    request.catch(() => {
      if (listRequest === request) listRequest = null;
    });
  }
  return listRequest.catch(() => []);
}

export function installedFontSample(id: string): Promise<string> {
  let request = samples.get(id);
  if (!request) {
    request = invokeCommand('installed_font_sample', { id }).then((svg) => {
      if (typeof svg !== 'string') throw new Error('Mẫu chữ không hợp lệ');
      return svg;
    });
    samples.set(id, request);
    request.catch(() => {
      if (samples.get(id) === request) samples.delete(id);
    });
  }
  return request;
}

export function sampleUrl(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

// For tests: forget what the page has asked.
export function forgetInstalledFonts(): void {
  listRequest = null;
  samples.clear();
}
