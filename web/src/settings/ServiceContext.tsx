// The service connection held by the page, shared with every screen: the
// one `ServiceClient` of the online road, whose `connection` every native
// builder command receives. On the desktop the stored connection is loaded
// once at mount (with the built-in address, not checked against the
// service); a connect or disconnect before that reply arrives wins. A
// stored connection that cannot be read (the system's key store closed or
// silent, its key gone) leaves the page unconnected with the reason, which
// the settings page shows until a connection is held.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { SERVICE_BASE_URL } from '../config';
import { errorText, invokeCommand, isDesktopHost } from '../native/bridge';
import type { Connection } from '../native/builders';
import { ServiceClient } from '../service/serviceClient';

export interface ServiceContextValue {
  service: ServiceClient | null;
  setService: (service: ServiceClient | null) => void;
  // The held service's connection, for the native builder commands.
  connection: Connection | null;
  // Why the stored connection could not be read at start ('' when it was
  // read, or none was stored).
  storedFailure: string;
}

export const STORED_CONNECTION_UNREADABLE = 'Không đọc được kết nối đã lưu';

const ServiceContext = createContext<ServiceContextValue>({
  service: null,
  setService: () => {},
  connection: null,
  storedFailure: '',
});

// The stored connection as a client, or null (nothing stored, unreadable,
// or a token the client refuses).
export async function storedService(
  invoke: (name: string) => Promise<unknown> = (name) => invokeCommand(name),
): Promise<ServiceClient | null> {
  const stored = await invoke('load_service_connection');
  if (stored === null || typeof stored !== 'object') return null;
  const token = (stored as { token?: unknown }).token;
  return new ServiceClient({ url: SERVICE_BASE_URL, token });
}

export function ServiceProvider({ children }: { children: ReactNode }) {
  const [service, setHeld] = useState<ServiceClient | null>(null);
  const [storedFailure, setStoredFailure] = useState('');
  const changed = useRef(0);
  const setService = useCallback((next: ServiceClient | null) => {
    changed.current += 1;
    setHeld(next);
    if (next) setStoredFailure('');
  }, []);

  useEffect(() => {
    if (!isDesktopHost()) return;
    const before = changed.current;
    let live = true;
    storedService()
      .then((client) => {
        if (live && client && changed.current === before) setHeld(client);
      })
      .catch((failure) => {
        if (live) setStoredFailure(errorText(failure, STORED_CONNECTION_UNREADABLE, { useCommandMessage: true }));
      });
    return () => {
      live = false;
    };
  }, []);

  const value = useMemo(
    () => ({ service, setService, connection: service ? { ...service.connection } : null, storedFailure }),
    [service, setService, storedFailure],
  );
  return <ServiceContext.Provider value={value}>{children}</ServiceContext.Provider>;
}

export function useServiceContext(): ServiceContextValue {
  return useContext(ServiceContext);
}
