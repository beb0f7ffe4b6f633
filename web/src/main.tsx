import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createProjectStore } from './designs/projectStore';
import { Root } from './frame/Root';
import { setPrintPreparation } from './native/printPreparation';
import { devicePreparation } from './print/printDevices';
import './styles.css';

// The stored experience policy is read when its module loads; the project
// store is made here, in the form the host calls for, and handed to the root.
// Every 3MF or ZIP with printable models leaves through the print-device dialog.
setPrintPreparation(devicePreparation());
const projectStore = createProjectStore();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root projectStore={projectStore} />
  </StrictMode>,
);
