import './faces.css';
import '@fontsource/ibm-plex-mono/latin-400.css';
import '@fontsource/ibm-plex-mono/latin-500.css';
import '@fontsource/ibm-plex-mono/latin-600.css';
import '@fontsource/newsreader/latin-400-italic.css';
import '@fontsource/newsreader/latin-500-italic.css';
import './styles.css';
import { render } from 'preact';
import { App, firstFrameReady } from './app';
import { emit, isNative, isViewerWindow } from './bridge';
import { loadLaterParts } from './later';
import { firstFramePainted } from './first-frame';
import { watchInterfaceFaults } from './interface-faults';
import { typeOnlyWhereTheKeyboardIs } from './focus';

watchInterfaceFaults();
typeOnlyWhereTheKeyboardIs();

// The page is drawn once what its first frame shows is in, so the person never sees it re-drawn in
// other faces; then the program is told the first frame is on the screen (start-up is measured to
// this mark, and the benchmark checks it against the pixels).
firstFrameReady().then(() => {
  // Which faces were in when the first frame was drawn; the window test reads it beside the
  // browser's own time of its first contentful paint.
  const faces = [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.style} ${f.weight} ${f.family}`);
  performance.mark('morvik-first-frame', { detail: { faces } });
  render(<App />, document.getElementById('root')!);
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (isNative()) emit('interface-painted', { at: performance.now() }).catch(() => {});
      firstFramePainted();
      // The rest of the interface comes in once the first frame is up (a viewer shows none of it).
      if (!isViewerWindow()) setTimeout(() => void loadLaterParts(), 1000);
    }),
  );
});
