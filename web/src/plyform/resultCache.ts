// The editor's cache of build results by build key: at most 6, and while
// their total size passes 64 MiB (and more than one remain) the oldest go.
import type { TemplateResult } from './adapterCore';

export const CACHE_ENTRIES = 6;
export const CACHE_BYTES = 64 * 1024 * 1024;

// STL bytes, raw 3MF bytes when kept, and 4 bytes per triangle value.
export function resultSize(result: TemplateResult, threeMfBytes = 0): number {
  const values = [...result.parts, ...result.printParts].reduce((sum, part) => sum + part.triangles.length, 0);
  return result.bytes.byteLength + threeMfBytes + values * 4;
}

export class ResultCache {
  private readonly entries = new Map<string, { result: TemplateResult; size: number }>();

  constructor(
    private readonly maxEntries = CACHE_ENTRIES,
    private readonly maxBytes = CACHE_BYTES,
  ) {}

  get(key: string): TemplateResult | undefined {
    return this.entries.get(key)?.result;
  }

  delete(key: string): void {
    this.entries.delete(key);
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  put(key: string, result: TemplateResult): void {
    this.entries.delete(key);
    this.entries.set(key, { result, size: resultSize(result) });
    while (this.entries.size > this.maxEntries) this.dropOldest();
    while (this.entries.size > 1 && this.total() > this.maxBytes) this.dropOldest();
  }

  private total(): number {
    let sum = 0;
    for (const entry of this.entries.values()) sum += entry.size;
    return sum;
  }

  private dropOldest(): void {
    const oldest = this.entries.keys().next().value;
    if (oldest !== undefined) this.entries.delete(oldest);
  }
}
