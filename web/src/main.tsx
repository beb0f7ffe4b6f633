import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Root } from './frame/Root';
import { setPrintPreparation } from './native/printPreparation';
import { devicePreparation } from './print/printDevices';
import './styles.css';

// The stored experience policy is read when its module loads; the project
// store joins here once the designs and projects screens exist.
// Every 3MF or ZIP with printable models leaves through the print-device dialog.
setPrintPreparation(devicePreparation());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
