// The files of a project in its Code room: the roots (each checkout and worktree), one folder at a
// time with the entries git ignores dimmed or hidden, a file's view (text, Markdown rendered,
// picture, or why not) that can be edited and saved, opened with the system or shown in its
// folder; an HTML file opened as a live page (its scripts only when asked), and why a file or one
// of its lines is as it is (its commits, their landing and the decisions they cite); finding files
// by name (across every project as you type, in this project on Enter), lines by their text
// (Shift+Enter), and going to a typed or pasted path. Keyboard first: every step is a button or a
// field, Enter asks, Ctrl+S saves and Escape leaves the editor.

import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type FileRoot, type FileView, type FolderEntry, call } from './commands';
import { onMarkdownClick } from './viewer';
import { attend } from './attention';

// Where a file lives: the project, one of its file roots and the path below it.
type Place = { project: string; root: string; rel: string };
type Found = Place & { line?: number; text?: string; repository?: string };
type Shown = { place: Place; view: FileView; html: string | null };

// How long typing rests before the search across every project is asked.
const TYPING_PAUSE_MS = 150;

// The folder above `rel` ("" at the root).
export function parentOf(rel: string): string {
  const at = rel.lastIndexOf('/');
  return at < 0 ? '' : rel.slice(0, at);
}

// Whether a file can be opened as a live page.
export function isPage(rel: string): boolean {
  return /\.html?$/i.test(rel);
}

// Whether a file is shown as rendered Markdown.
export function isMarkdown(rel: string): boolean {
  return /\.(md|markdown)$/i.test(rel);
}

// The line a hit is listed with: where it is (the project and repository when it came from
// another project), the path, and the line's number and text for a search.
export function foundLabel(f: Found, project: string): string {
  const where = f.project !== project && f.repository ? `${f.project} · ${f.repository} · ` : '';
  return `${where}${f.rel}${f.line !== undefined ? `:${f.line}` : ''}`;
}

export function FilesPanel(props: { project: string }) {
  const project = props.project;
  const [roots, setRoots] = useState<FileRoot[]>([]);
  const [root, setRoot] = useState<string | null>(null);
  const [folder, setFolder] = useState('');
  const [showIgnored, setShowIgnored] = useState(false);
  const [entries, setEntries] = useState<FolderEntry[]>([]);
  const [shown, setShown] = useState<Shown | null>(null);
  const [draft, setDraft] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<Found[] | null>(null);
  const [typedPath, setTypedPath] = useState('');
  const [note, setNote] = useState<string | null>(null);
  // The file opened as a live page (its address), and whether its scripts may run.
  const [page, setPage] = useState<string | null>(null);
  const [scripts, setScripts] = useState(false);
  const [why, setWhy] = useState<{ ok: boolean; text: string; line: string } | null>(null);
  const [whyLine, setWhyLine] = useState('');
  const [refusal, setRefusal] = useState<string | null>(null);
  const foundRef = useRef<HTMLUListElement>(null);
  const editorRef = useRef<HTMLTextAreaElement>(null);
  // Only the answer to the latest question, typed or asked for, is shown.
  const asked = useRef(0);
  const typing = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Only the file opened last is shown, however late an earlier one's answer comes.
  const viewing = useRef(0);

  useEffect(() => {
    let current = true;
    call('files_roots', { project })
      .then((list) => {
        if (!current) return;
        setRoots(list);
        setRoot((r) => (r !== null && list.some((x) => x.path === r) ? r : list[0]?.path ?? null));
      })
      .catch((e) => current && setRefusal(errorText(e)));
    return () => {
      current = false;
    };
  }, [project]);

  useEffect(() => {
    if (root === null) return;
    let current = true;
    call('files_list', { project, root, rel: folder, showIgnored })
      .then((list) => current && (setEntries(list), setRefusal(null)))
      .catch((e) => current && setRefusal(errorText(e)));
    return () => {
      current = false;
    };
  }, [project, root, folder, showIgnored]);

  useEffect(() => {
    if (draft !== null) editorRef.current?.focus();
  }, [draft !== null]);

  const refuse = (e: unknown) => setRefusal(errorText(e));
  const closeView = () => {
    viewing.current += 1;
    setShown(null);
  };
  // Shows the file at `place`; false when another file was opened or a folder chosen meanwhile.
  const open = async (place: Place): Promise<boolean> => {
    const number = ++viewing.current;
    try {
      const view = await call('file_read', place);
      const html = view.kind === 'text' && isMarkdown(place.rel) ? await call('file_markdown', place) : null;
      if (number !== viewing.current) return false;
      setShown({ place, view, html });
      setDraft(null);
      setNote(null);
      setPage(null);
      setWhy(null);
      setRefusal(null);
      return true;
    } catch (e) {
      if (number !== viewing.current) return false;
      refuse(e);
      return true;
    }
  };
  const openHere = (rel: string) => root !== null && void open({ project, root, rel });

  // Asks `question` in place of any earlier one: a find still waiting for the keys to rest is
  // dropped, and an answer that arrives after a newer question was asked is not shown.
  const answerLatest = (question: () => Promise<Found[]>) => {
    clearTimeout(typing.current);
    const number = ++asked.current;
    question().then(
      (list) => number === asked.current && (setFound(list), setRefusal(null)),
      (e) => number === asked.current && refuse(e));
  };
  const ask = (kind: 'find' | 'search') => {
    if (root === null) return;
    answerLatest(() => kind === 'find'
      ? call('files_find', { project, query, root }).then((list) => list.map((f) => ({ ...f, project })))
      : call('files_search', { project, query, root }).then((list) => list.map((f) => ({ ...f, project }))));
  };
  // Typing looks across every project's files, ranked, once the keys rest. The wait starts from
  // the keystroke itself, so a Find or Search asked right after it always comes later.
  const onQueryInput = (typed: string) => {
    setQuery(typed);
    clearTimeout(typing.current);
    asked.current += 1;
    if (typed.trim() === '') return;
    typing.current = setTimeout(() => answerLatest(() => call('files_find_everywhere', { query: typed })),
      TYPING_PAUSE_MS);
  };
  useEffect(() => () => clearTimeout(typing.current), []);
  // The agents that ask are told which file is open in front of the person.
  useEffect(() => attend({ root: shown?.place.root ?? null, file: shown?.place.rel ?? null }), [shown?.place]);

  const onQueryKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') ask(e.shiftKey ? 'search' : 'find');
    else if (e.key === 'ArrowDown') {
      e.preventDefault();
      foundRef.current?.querySelector<HTMLElement>('button')?.focus();
    }
  };
  const onFoundKey = (e: KeyboardEvent) => {
    const buttons = [...(foundRef.current?.querySelectorAll<HTMLElement>('button') ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    if (at < 0 || (e.key !== 'ArrowDown' && e.key !== 'ArrowUp')) return;
    e.preventDefault();
    buttons[Math.max(0, Math.min(buttons.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)))]?.focus();
  };

  const goTo = () => {
    call('path_resolve', { typed: typedPath }).then((to) => {
      if (to.kind === 'project') void open({ project: to.project, root: to.root, rel: to.rel });
      else if (to.kind === 'outside') setRefusal(`${to.path} is not in any of your projects, so it isn't shown here.`);
      else setRefusal(to.why);
    }, refuse);
  };

  const save = async () => {
    if (!shown || draft === null) return;
    try {
      // Written only over the bytes the editor opened; else refused, the draft kept.
      await call('file_write', { ...shown.place, text: draft, opened: shown.view.sha256 ?? '' });
      if (await open(shown.place)) setNote(`Saved ${shown.place.rel}.`);
    } catch (e) {
      refuse(e);
    }
  };
  const onEditorKey = (e: KeyboardEvent) => {
    if (e.key === 's' && e.ctrlKey && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      void save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      setDraft(null);
    }
  };
  const openWithSystem = (reveal: boolean) => {
    if (!shown) return;
    call('path_open', { path: shown.place.root, rel: shown.place.rel, reveal }).then(() => setRefusal(null), refuse);
  };

  // Opens the file as a live page, its scripts running only when `withScripts`.
  const openAsPage = (withScripts: boolean) => {
    if (!shown) return;
    call('file_preview_url', { ...shown.place, scripts: withScripts }).then((url) => {
      setPage(url);
      setRefusal(null);
    }, refuse);
  };
  // Why the file (or the line asked for) is as it is, from its repository's history and record.
  const explain = () => {
    if (!shown) return;
    const asked = whyLine.trim();
    const line = asked === '' ? null : Number(asked);
    if (line !== null && !(Number.isInteger(line) && line >= 1)) {
      setWhy({ ok: false, text: 'A line is a whole number from 1.', line: asked });
      return;
    }
    call('why_file', { repository: shown.place.root, file: shown.place.rel, line }).then(
      (e) => setWhy({ ok: true, text: e.says, line: asked }), (e) => setWhy({ ok: false, text: errorText(e), line: asked }));
  };

  const current = roots.find((r) => r.path === root);
  const view = shown?.view;
  const editable = view?.kind === 'text' && view.writers.length === 0;
  return (
    <div class="files-panel" data-testid="files-panel">
      <div class="files-head">
        <select class="mono" aria-label="Folder" value={root ?? ''} data-testid="files-root"
          onChange={(e) => (setRoot((e.target as HTMLSelectElement).value), setFolder(''), closeView())}>
          {roots.map((r) => (
            <option key={r.path} value={r.path}>
              {r.repository} · {r.kind === 'checkout' ? 'checkout' : `worktree ${r.branch ?? ''}`.trim()} · {r.path}
            </option>
          ))}
        </select>
        <label class="dim">
          <input type="checkbox" checked={showIgnored} data-testid="files-show-ignored"
            onChange={(e) => setShowIgnored((e.target as HTMLInputElement).checked)} /> Show ignored files
        </label>
      </div>
      {current && current.writers.length > 0 && (
        <p class="dim" data-testid="files-writers">Writing here: {current.writers.join(', ')}</p>
      )}
      <div class="files-find">
        <input class="mono" aria-label="Find or search" placeholder="Find a file by name, or search for text"
          value={query} data-testid="files-query" onInput={(e) => onQueryInput((e.target as HTMLInputElement).value)}
          onKeyDown={onQueryKey} />
        <button data-testid="files-find" onClick={() => ask('find')}>Find</button>
        <button data-testid="files-search" onClick={() => ask('search')}>Search</button>
      </div>
      <div class="files-find">
        <input class="mono" aria-label="Go to a path" placeholder="Go to a path (type or paste it)"
          value={typedPath} data-testid="files-goto" onInput={(e) => setTypedPath((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => e.key === 'Enter' && goTo()} />
        <button data-testid="files-goto-button" onClick={goTo}>Go</button>
      </div>
      {found && (
        <ul class="files-found" data-testid="files-found" ref={foundRef} onKeyDown={onFoundKey}>
          {found.length === 0 && <li class="dim">Nothing found.</li>}
          {found.map((f) => (
            <li key={`${f.project}:${f.root}:${f.rel}:${f.line ?? ''}`}>
              <button class="link mono" onClick={() => void open(f)}>{foundLabel(f, project)}</button>
              {f.text !== undefined && <span class="mono dim"> {f.text}</span>}
            </li>
          ))}
        </ul>
      )}
      <div class="files-body">
        <ul class="files-tree" data-testid="files-tree" aria-label={folder === '' ? 'Files' : folder}>
          {folder !== '' && (
            <li><button class="link mono" data-rel=".." onClick={() => setFolder(parentOf(folder))}>..</button></li>
          )}
          {entries.map((entry) => (
            <li key={entry.rel} class={entry.ignored ? 'is-ignored dim' : ''}>
              <button class="link mono" data-rel={entry.rel} data-ignored={entry.ignored ? 'true' : 'false'}
                onClick={() => (entry.dir ? (setFolder(entry.rel), closeView()) : openHere(entry.rel))}>
                {entry.name}{entry.dir ? '/' : ''}
              </button>
            </li>
          ))}
        </ul>
        {shown && view && (
          <div class="files-view" data-testid="files-view" data-kind={shown.html !== null ? 'markdown' : view.kind}>
            <div class="files-view-head">
              <span class="mono dim">{shown.place.rel} · {view.size} bytes</span>
              {editable && draft === null && (
                <button data-testid="files-edit" onClick={() => setDraft(view.text ?? '')}>Edit</button>
              )}
              {draft !== null && <button data-testid="files-save" onClick={() => void save()}>Save</button>}
              {draft !== null && <button onClick={() => setDraft(null)}>Cancel</button>}
              <button data-testid="files-open" onClick={() => openWithSystem(false)}>Open</button>
              <button data-testid="files-reveal" onClick={() => openWithSystem(true)}>Show in folder</button>
            </div>
            <div class="files-view-head">
              {isPage(shown.place.rel) && draft === null && (page === null
                ? <button data-testid="files-page-open" onClick={() => openAsPage(scripts)}>Open as a page</button>
                : <button data-testid="files-page-close" onClick={() => setPage(null)}>Show its text</button>)}
              {isPage(shown.place.rel) && draft === null && (
                <label class="dim">
                  <input type="checkbox" checked={scripts} data-testid="files-page-scripts"
                    onChange={(e) => {
                      const on = (e.target as HTMLInputElement).checked;
                      setScripts(on);
                      if (page !== null) openAsPage(on);
                    }} /> Let its scripts run
                </label>
              )}
              <form class="files-why" onSubmit={(e) => { e.preventDefault(); explain(); }}>
                <input class="mono" inputMode="numeric" aria-label="Line (leave empty for the whole file)"
                  placeholder="line" value={whyLine} data-testid="files-why-line"
                  onInput={(e) => setWhyLine((e.target as HTMLInputElement).value)} />
                <button type="submit" data-testid="files-why">Why is it so?</button>
              </form>
            </div>
            {why && (
              <p class={why.ok ? '' : 'answer-error'} role="status" data-testid="files-why-said"
                data-ok={why.ok ? 'true' : 'false'} data-line={why.line}>{why.text}</p>
            )}
            {page !== null && draft === null ? (
              // The program's scheme serves the page with its own policy; its scripts run only when the
              // address asks, and never with this page's origin.
              <iframe class="files-page" data-testid="files-page" src={page} title={`${shown.place.rel} as a page`}
                sandbox={page.endsWith('?scripts=1') ? 'allow-scripts' : ''} />
            ) : draft !== null ? (
              <textarea class="mono files-editor" data-testid="files-editor" ref={editorRef} value={draft}
                aria-label={`Editing ${shown.place.rel}`} spellcheck={false}
                onInput={(e) => setDraft((e.target as HTMLTextAreaElement).value)} onKeyDown={onEditorKey} />
            ) : shown.html !== null ? (
              // The program renders Markdown with raw HTML escaped and script links dropped.
              <article class="viewer-markdown" data-testid="files-markdown" onClick={onMarkdownClick}
                dangerouslySetInnerHTML={{ __html: shown.html }} />
            ) : (
              <>
                {view.kind === 'text' && <pre class="mono">{view.text}</pre>}
                {view.kind === 'image' && view.dataUrl && <img src={view.dataUrl} alt={shown.place.rel} />}
                {view.kind === 'large' && <p>This file is too large to show here.</p>}
                {view.kind === 'binary' && <p>This file is not text, so it is not shown here.</p>}
              </>
            )}
            {note && <p class="dim" role="status" data-testid="files-note">{note}</p>}
          </div>
        )}
      </div>
      {refusal && <p class="answer-error" role="status" data-testid="files-refusal">{refusal}</p>}
    </div>
  );
}
