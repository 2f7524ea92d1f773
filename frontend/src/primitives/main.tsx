import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import { PrimitivesPage } from './PrimitivesPage';

// Theme switches come from the address so screenshots can ask for each one.
const params = new URLSearchParams(window.location.search);
const root = document.documentElement;
root.classList.toggle('dark', params.get('theme') === 'dark');
root.classList.toggle('high-contrast', params.get('hc') === '1');
root.classList.toggle('reduce-motion', params.get('still') === '1');
if (params.get('scale')) root.style.setProperty('--font-scale', params.get('scale')!);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PrimitivesPage initialDialog={params.get('dialog') === '1'} />
  </StrictMode>,
);
