import { useEffect, useMemo, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type FolderSuggestion, type Keep, call } from '../../commands';
import { Choices } from '../../choices';
import { useSheet } from '../../focus';
import { latestOnly } from './sources';

const KEEP_CHOICES: { value: Keep; label: string; hint: string }[] = [
  { value: 'private', label: 'A private history, never pushed', hint: 'Agents can work side by side in worktrees.' },
  { value: 'plain', label: 'A plain folder', hint: 'One agent works in it at a time, in the folder itself.' },
];

// Starting a new project in a folder of its own: the folder suggested for the name is shown as the
// name is typed, another folder may be chosen, and the folder gets a private history unless the
// person keeps it plain.
export function NewProject(props: { onClose: () => void; opener?: () => HTMLElement | null }) {
  const [name, setName] = useState('');
  const [folder, setFolder] = useState('');
  const [keep, setKeep] = useState<Keep>('private');
  const [suggestion, setSuggestion] = useState<FolderSuggestion | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // Escape closes the form, unless a start is under way.
  const sheet = useSheet<HTMLInputElement>(props.onClose, { busy, opener: props.opener });
  const field = sheet.first;

  const suggest = useMemo(() => latestOnly((n: string) => call('project_folder_suggest', { name: n })), []);
  useEffect(() => {
    suggest(name, (r) => setSuggestion(r.ok ? r.value : null));
  }, [name, suggest]);

  const start = () => {
    setBusy(true);
    setFailure(null);
    call('project_start', { name, folder: folder.trim() === '' ? null : folder, keep })
      .then(() => props.onClose())
      .catch((e) => setFailure(errorText(e)))
      .finally(() => setBusy(false));
  };

  const usingSuggestion = folder.trim() === '';
  return (
    <div class="card flow" data-testid="new-project" onKeyDown={sheet.onKeyDown}>
      <div class="card-head">
        <strong>Start a new project</strong>
        <button class="btn" onClick={props.onClose} disabled={busy}>Close</button>
      </div>
      <label class="flow-field">
        <span>Name</span>
        <input value={name} ref={field} disabled={busy} onInput={(e) => setName((e.target as HTMLInputElement).value)}
          data-testid="project-name" />
      </label>
      <label class="flow-field">
        <span>Folder (leave empty for {suggestion?.folder ?? 'the suggested one'})</span>
        <input class="mono" value={folder} disabled={busy} spellcheck={false}
          onInput={(e) => setFolder((e.target as HTMLInputElement).value)} />
      </label>
      {usingSuggestion && suggestion?.taken && (
        <p class="answer-error" role="status">{suggestion.folder} already holds things; choose another folder or name.</p>
      )}
      <Choices label="History" layout="field" value={keep} onChoose={setKeep} disabled={busy} testid="project-keep"
        choices={KEEP_CHOICES} mark={(k) => ({ 'data-keep': k })} />
      <div class="flow-actions">
        <button class="btn btn-primary" onClick={start} disabled={busy || name.trim() === ''} data-testid="project-start">
          {busy ? 'Starting…' : 'Start'}
        </button>
      </div>
      {failure && <p class="answer-error" role="status" data-testid="start-failure">{failure}</p>}
    </div>
  );
}
