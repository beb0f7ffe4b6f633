// The builder connection a desktop studio makes for itself.
import type { Connection } from './builders';

// Without a configured service a desktop studio owns its builds under a
// connection of its own, made on first use and kept for the life of the
// page; each studio asks for its own, so their builder states stay apart.
export function pageConnectionMaker(): () => Connection {
  let made: Connection | null = null;
  return () => {
    if (!made) {
      const token = Array.from(crypto.getRandomValues(new Uint8Array(24)), (b) => b.toString(16).padStart(2, '0')).join('');
      made = { url: 'http://127.0.0.1', token };
    }
    return made;
  };
}
