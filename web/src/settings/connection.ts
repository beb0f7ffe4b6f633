// The settings page's connection actions: connect (prove the token with
// the catalogue, remember or forget it on the desktop, then hold the new
// client), disconnect (the stored connection stays) and forget (the stored
// connection goes). Each action takes a new request number; a connect
// takes effect only while its number is still the newest, so a late
// catalogue reply never reconnects a page the user has disconnected.
import { SERVICE_BASE_URL } from '../config';
import { errorText } from '../native/bridge';
import { ServiceClient } from '../service/serviceClient';

export const CONNECT_FAILED = 'Không kết nối được service';
export const FORGET_FAILED = 'Không xóa được kết nối đã lưu';

export interface ConnectionDeps {
  desktop: boolean;
  invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
  hold: (client: ServiceClient | null) => void;
  makeClient?: (token: string) => ServiceClient;
}

export type ActionResult = { ok: true } | { ok: false; error: string } | { ok: false; stale: true };

// The client's or the service's words, or the desktop's own sentence when
// remembering the connection failed (the system's key store closed, say).
function message(failure: unknown, fallback: string): string {
  return errorText(failure, fallback, { useCommandMessage: true });
}

export class ConnectionActions {
  private request = 0;

  constructor(private readonly deps: ConnectionDeps) {}

  private newest(number: number): boolean {
    return number === this.request;
  }

  // The trimmed token becomes the held service once the catalogue proves it.
  async connect(tokenText: string, remember: boolean): Promise<ActionResult> {
    const number = ++this.request;
    try {
      const token = tokenText.trim();
      const client = this.deps.makeClient
        ? this.deps.makeClient(token)
        : new ServiceClient({ url: SERVICE_BASE_URL, token });
      await client.catalog();
      if (!this.newest(number)) return { ok: false, stale: true };
      if (this.deps.desktop) {
        await this.deps.invoke('save_service_connection', { connection: remember ? client.connection : null });
      }
      if (!this.newest(number)) return { ok: false, stale: true };
      this.deps.hold(client);
      return { ok: true };
    } catch (failure) {
      if (!this.newest(number)) return { ok: false, stale: true };
      return { ok: false, error: message(failure, CONNECT_FAILED) };
    }
  }

  disconnect(): void {
    ++this.request;
    this.deps.hold(null);
  }

  async forget(): Promise<ActionResult> {
    const number = ++this.request;
    try {
      await this.deps.invoke('save_service_connection', { connection: null });
    } catch {
      return this.newest(number) ? { ok: false, error: FORGET_FAILED } : { ok: false, stale: true };
    }
    if (!this.newest(number)) return { ok: false, stale: true };
    this.deps.hold(null);
    return { ok: true };
  }
}
