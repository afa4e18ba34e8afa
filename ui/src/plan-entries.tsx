import './plan-entries.css';
// The Design room's collections (pages, flows, mock pages) entry by entry, and the applications the
// person likes: adding, editing and taking out each, and showing a mock page as the page it is.
// Every change answers the whole plan, which the panel shows.

import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type DesignPlan, type PlanCollection, type PlanReference, call } from './commands';
import { referenceLine } from './plan';

type Change = (p: Promise<DesignPlan>, then?: () => void) => void;

const NOUN: Record<string, string> = { pages: 'page', flows: 'flow', mock: 'mock page' };

export function CollectionEntries(props: { project: string; collection: PlanCollection; busy: boolean; change: Change }) {
  const { project, collection: c } = props;
  const noun = NOUN[c.kind] ?? 'entry';
  // The entry being written: a new one (no `was`, and no file opened: '') or one that exists, with
  // the mark of what it opened.
  const [editing, setEditing] = useState<{ was: string | null; name: string; text: string; opened: string } | null>(
    null);
  const [shown, setShown] = useState<{ name: string; url: string } | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  // The editor takes the keyboard as it opens: on the name of a new entry, else on its text.
  const nameField = useRef<HTMLInputElement>(null);
  const textField = useRef<HTMLTextAreaElement>(null);
  const isOpen = editing !== null;
  useEffect(() => {
    if (isOpen) (nameField.current ?? textField.current)?.focus();
  }, [isOpen]);

  const save = (e: Event) => {
    e.preventDefault();
    if (!editing) return;
    props.change(call('plan_write_entry',
      { project, kind: c.kind, name: editing.name, text: editing.text, opened: editing.opened }), () => setEditing(null));
  };
  const show = (name: string) => {
    if (shown?.name === name) return setShown(null);
    setSaid(null);
    call('plan_mock_url', { project, name }).then((url) => setShown({ name, url }), (e) => setSaid(errorText(e)));
  };
  return (
    <div class="plan-collection" data-collection-entries={c.kind}>
      {c.entries.length > 0 && (
        <ul class="plan-entries">
          {c.entries.map((entry) => (
            <li key={entry.rel} data-entry={entry.name}>
              <span>{entry.title || entry.name}</span> <span class="dim mono">{entry.rel}</span>
              {c.kind === 'mock' && (
                <button type="button" class="link" data-action="show" aria-expanded={shown?.name === entry.name}
                  onClick={() => show(entry.name)}>Show</button>
              )}
              <button type="button" class="link" data-action="edit-entry" disabled={props.busy}
                onClick={() => setEditing({ was: entry.name, name: entry.name, text: entry.text, opened: entry.sha256 })}>
                Edit
              </button>
              <button type="button" class="link" data-action="remove-entry" disabled={props.busy}
                onClick={() => props.change(call('plan_remove_entry', { project, kind: c.kind, name: entry.name }))}>
                Take out
              </button>
            </li>
          ))}
        </ul>
      )}
      {shown && (
        <iframe class="plan-mock" data-testid="plan-mock" sandbox="" src={shown.url} title={`The mock page ${shown.name}`} />
      )}
      {said && <p class="problem" role="status">{said}</p>}
      {editing ? (
        <form class="plan-editor" onSubmit={save}
          onKeyDown={(e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); setEditing(null); } }}>
          {editing.was === null && (
            <input class="field" aria-label={`The new ${noun}'s name`} placeholder={`The ${noun}'s name`} value={editing.name}
              ref={nameField} data-action="entry-name"
              onInput={(e) => setEditing({ ...editing, name: (e.target as HTMLInputElement).value })} />
          )}
          <textarea class="mono" rows={6} ref={textField} value={editing.text} aria-label={`The ${noun}'s text`} data-action="entry-text"
            onInput={(e) => setEditing({ ...editing, text: (e.target as HTMLTextAreaElement).value })} />
          <button type="submit" data-action="save-entry" disabled={props.busy}>Save</button>
          <button type="button" onClick={() => setEditing(null)}>Cancel</button>
        </form>
      ) : (
        <button type="button" class="link" data-action="add-entry" disabled={props.busy}
          onClick={() => setEditing({ was: null, name: '', text: '', opened: '' })}>Add a {noun}…</button>
      )}
    </div>
  );
}

export function References(props: { project: string; references: PlanReference[]; busy: boolean; change: Change }) {
  const { project } = props;
  const [what, setWhat] = useState('');
  const [note, setNote] = useState('');
  const add = (e: Event) => {
    e.preventDefault();
    props.change(call('plan_add_reference', { project, what, note }), () => { setWhat(''); setNote(''); });
  };
  return (
    <div class="plan-references" data-testid="plan-references">
      <h3 class="plan-heading">Apps you like</h3>
      {props.references.length === 0 && <p class="dim empty-note">None yet.</p>}
      <ul class="plan-entries">
        {props.references.map((r) => (
          <li key={r.line} data-reference-line={r.line}>
            <span>{referenceLine(r)}</span>
            <button type="button" class="link" data-action="remove-reference" disabled={props.busy}
              onClick={() => props.change(call('plan_remove_reference', { project, line: r.line }))}>Take out</button>
          </li>
        ))}
      </ul>
      <form class="form-row" onSubmit={add}>
        <input class="field" aria-label="An app you like: its name or address" placeholder="An app you like, or its address"
          value={what} data-action="reference-what" onInput={(e) => setWhat((e.target as HTMLInputElement).value)} />
        <input class="field" aria-label="What you like about it" placeholder="What you like about it" value={note}
          data-action="reference-note" onInput={(e) => setNote((e.target as HTMLInputElement).value)} />
        <button type="submit" data-action="add-reference" disabled={props.busy}>Add</button>
      </form>
    </div>
  );
}
