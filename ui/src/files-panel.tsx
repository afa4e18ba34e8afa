// The files of a project in its Code room: the roots (each checkout and worktree), one folder at a
// time with the entries git ignores dimmed or hidden, a file's view (text, picture, or why not),
// and finding files by name and lines by their text. Keyboard first: every step is a button or a
// field, and Enter in the find and search fields asks.

import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type FileRoot, type FileView, type FolderEntry, call } from './commands';

type Found = { rel: string; line?: number; text?: string };

// The folder above `rel` ("" at the root).
export function parentOf(rel: string): string {
  const at = rel.lastIndexOf('/');
  return at < 0 ? '' : rel.slice(0, at);
}

export function FilesPanel(props: { project: string }) {
  const project = props.project;
  const [roots, setRoots] = useState<FileRoot[]>([]);
  const [root, setRoot] = useState<string | null>(null);
  const [folder, setFolder] = useState('');
  const [showIgnored, setShowIgnored] = useState(false);
  const [entries, setEntries] = useState<FolderEntry[]>([]);
  const [view, setView] = useState<FileView | null>(null);
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<Found[] | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);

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

  const open = (rel: string) => {
    if (root === null) return;
    call('file_read', { project, root, rel })
      .then((v) => (setView(v), setRefusal(null)))
      .catch((e) => setRefusal(errorText(e)));
  };
  const ask = (kind: 'find' | 'search') => {
    if (root === null) return;
    const asked = kind === 'find' ? call('files_find', { project, query, root }) : call('files_search', { project, query, root });
    asked.then((list) => (setFound(list), setRefusal(null))).catch((e) => setRefusal(errorText(e)));
  };

  const current = roots.find((r) => r.path === root);
  return (
    <div class="files-panel" data-testid="files-panel">
      <div class="files-head">
        <select class="mono" aria-label="Folder" value={root ?? ''} data-testid="files-root"
          onChange={(e) => (setRoot((e.target as HTMLSelectElement).value), setFolder(''), setView(null))}>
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
          value={query} data-testid="files-query" onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => e.key === 'Enter' && ask(e.shiftKey ? 'search' : 'find')} />
        <button data-testid="files-find" onClick={() => ask('find')}>Find</button>
        <button data-testid="files-search" onClick={() => ask('search')}>Search</button>
      </div>
      {found && (
        <ul class="files-found" data-testid="files-found">
          {found.length === 0 && <li class="dim">Nothing found.</li>}
          {found.map((f) => (
            <li key={`${f.rel}:${f.line ?? ''}`}>
              <button class="link mono" onClick={() => open(f.rel)}>
                {f.rel}{f.line !== undefined ? `:${f.line}` : ''}
              </button>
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
                onClick={() => (entry.dir ? (setFolder(entry.rel), setView(null)) : open(entry.rel))}>
                {entry.name}{entry.dir ? '/' : ''}
              </button>
            </li>
          ))}
        </ul>
        {view && (
          <div class="files-view" data-testid="files-view" data-kind={view.kind}>
            <p class="mono dim">{view.rel} · {view.size} bytes</p>
            {view.kind === 'text' && <pre class="mono">{view.text}</pre>}
            {view.kind === 'image' && view.dataUrl && <img src={view.dataUrl} alt={view.rel} />}
            {view.kind === 'large' && <p>This file is too large to show here.</p>}
            {view.kind === 'binary' && <p>This file is not text, so it is not shown here.</p>}
          </div>
        )}
      </div>
      {refusal && <p class="answer-error" role="status" data-testid="files-refusal">{refusal}</p>}
    </div>
  );
}
