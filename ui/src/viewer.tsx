import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type Caller, type ViewerFile, call } from './commands';

export type { ViewerFile };

type Shown =
  | { state: 'opening' }
  | { state: 'refused'; text: string }
  | { state: 'text'; file: ViewerFile; text: string }
  | { state: 'markdown'; file: ViewerFile; html: string }
  | { state: 'html'; file: ViewerFile; url: string }
  | { state: 'image'; file: ViewerFile; src: string }
  | { state: 'other'; file: ViewerFile; why: string };

const mebibytes = (bytes: number) => `${(bytes / (1024 * 1024)).toFixed(1)} MB`;

// Why a file gets no view of its own, in the person's words.
export function otherReason(file: ViewerFile): string {
  if (file.view?.kind === 'large') return `${file.name} is too large to show here (${mebibytes(file.view.size)}).`;
  return `${file.name} is not text the viewer can show.`;
}

// Decides what the window shows, asking for the Markdown or the preview address when the kind
// needs them. A refusal anywhere is shown as the program sent it.
export async function showFile(ask: Caller): Promise<Shown> {
  const file = await ask('viewer_file');
  if (file.refused !== null) return { state: 'refused', text: file.refused };
  switch (file.kind) {
    case 'markdown':
      return { state: 'markdown', file, html: await ask('viewer_markdown') };
    case 'html':
      return { state: 'html', file, url: await ask('viewer_preview_url') };
    case 'image':
      return file.view?.dataUrl ? { state: 'image', file, src: file.view.dataUrl } : { state: 'other', file, why: otherReason(file) };
    case 'text':
      return { state: 'text', file, text: file.view?.text ?? '' };
    default:
      return { state: 'other', file, why: otherReason(file) };
  }
}

// Links in rendered Markdown never move this window away from the program's page: web and mail
// addresses open as a new window, which the program hands to the system's handler; anything else
// stays where it is.
export function onMarkdownClick(e: MouseEvent) {
  const link = (e.target as HTMLElement).closest('a');
  if (!link) return;
  const href = link.getAttribute('href') ?? '';
  if (/^(https?:|mailto:|tel:)/i.test(href)) {
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    return;
  }
  e.preventDefault();
  if (href.startsWith('#')) document.getElementById(decodeURIComponent(href.slice(1)))?.scrollIntoView();
}

export function ViewerPage() {
  const [shown, setShown] = useState<Shown>({ state: 'opening' });
  useEffect(() => {
    showFile(call).then(setShown, (e) => setShown({ state: 'refused', text: errorText(e) }));
  }, []);

  if (shown.state === 'opening') return <p class="dim viewer-note">Opening…</p>;
  if (shown.state === 'refused') {
    return (
      <div class="viewer-refusal" role="alert" data-testid="viewer-refused">
        <h1>Nothing to show</h1>
        <p class="answer-error">{shown.text}</p>
      </div>
    );
  }
  return (
    <div class="viewer-file" data-testid="viewer-file" data-kind={shown.state}>
      <header class="viewer-head">
        <h1 data-testid="viewer-name">{shown.file.name}</h1>
        <span class="mono dim" title={shown.file.path}>{shown.file.path}</span>
      </header>
      {shown.state === 'text' && <pre class="viewer-text mono" data-testid="viewer-text">{shown.text}</pre>}
      {shown.state === 'markdown' && (
        // The program renders Markdown with raw HTML escaped and script links dropped; this page's
        // policy runs no inline script either.
        <article class="viewer-markdown" data-testid="viewer-markdown" onClick={onMarkdownClick}
          dangerouslySetInnerHTML={{ __html: shown.html }} />
      )}
      {shown.state === 'html' && (
        // Served from the preview origin under its own policy; the frame may not run scripts at all.
        <iframe class="viewer-frame" data-testid="viewer-frame" sandbox="" src={shown.url} title={shown.file.name} />
      )}
      {shown.state === 'image' && (
        <div class="viewer-picture"><img data-testid="viewer-image" src={shown.src} alt={shown.file.name} /></div>
      )}
      {shown.state === 'other' && <p class="answer-error" data-testid="viewer-other">{shown.why}</p>}
    </div>
  );
}
