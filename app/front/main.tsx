// Entry of the page: the style sheet and the root of the interface.
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { Raiz } from './raiz/raiz.tsx';

const raiz = document.getElementById('root');
if (raiz) createRoot(raiz).render(<Raiz />);
