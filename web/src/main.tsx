import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Root } from './frame/Root';
import './styles.css';

// The stored experience policy is read when its module loads; the project
// store joins here once the designs and projects screens exist.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
