import type { Plugin } from 'vite';
export const LOGO_PNG: string;
export function brandAssets(): Plugin;
export function logoPng(): Uint8Array;
