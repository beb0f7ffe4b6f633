import type { Plugin } from 'vite';
export function emojiAssets(): Plugin;
