import type { Plugin } from 'vite';
export const NOTICES: string;
export function noticeAssets(): { page: Plugin; worker: Plugin };
export function noticesText(pageFolders: Iterable<string>): Promise<string>;
export function nativePackages(): { name: string; use: string }[];
export function packageFolderOf(file: string): string | null;
