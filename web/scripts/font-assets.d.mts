import type { Plugin } from 'vite';
export function fontAssets(): Plugin;
export function fontFiles(folder?: string): Map<string, string | Uint8Array>;
export function previewName(id: string): string;
export function previewSources(folder?: string): { name: string; file: string; text: string }[];
export function previewSvg(fontBytes: Uint8Array, text: string): string;
