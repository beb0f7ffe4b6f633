// The service connection held by the page, shared with every screen. The
// settings page fills it in; until then the page works on local data only.
import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';
import type { Connection } from '../native/builders';

export interface ServiceContextValue {
  connection: Connection | null;
  setConnection: (connection: Connection | null) => void;
}

const ServiceContext = createContext<ServiceContextValue>({ connection: null, setConnection: () => {} });

export function ServiceProvider({ children }: { children: ReactNode }) {
  const [connection, setConnection] = useState<Connection | null>(null);
  const value = useMemo(() => ({ connection, setConnection }), [connection]);
  return <ServiceContext.Provider value={value}>{children}</ServiceContext.Provider>;
}

export function useServiceContext(): ServiceContextValue {
  return useContext(ServiceContext);
}
