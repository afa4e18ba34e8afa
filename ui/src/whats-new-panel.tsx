import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type ReleaseRecord, call } from './commands';

const PICTURE = /\.(png|jpe?g|gif|webp)$/;
const CLIP = /\.(mp4|webm)$/;

// One verified picture or clip of a change, asked for when it is shown.
function Evidence(props: { id: string; file: string }) {
  const [url, setUrl] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    call('whats_new_evidence', { id: props.id, file: props.file }).then(setUrl, (e) => setProblem(errorText(e)));
  }, [props.id, props.file]);
  if (problem) return <p class="dim">{problem}</p>;
  if (!url) return null;
  return CLIP.test(props.file)
    ? <video class="whats-new-picture" src={url} controls muted data-testid="whats-new-clip" />
    : <img class="whats-new-picture" src={url} alt="" data-testid="whats-new-picture" />;
}

function Change(props: { record: ReleaseRecord }) {
  const r = props.record;
  const shown = r.evidence.filter((e) => e.verified && (PICTURE.test(e.file) || CLIP.test(e.file)));
  return (
    <li class="whats-new-change" data-change={r.id}>
      <div class="whats-new-head">
        <span class={`chip whats-new-kind is-${r.kind}`}>{r.kind}</span>
        <strong class="whats-new-title">{r.hero?.headline ?? r.title}</strong>
        {r.shipped && <span class="dim mono">{r.shipped.label ?? r.shipped.version}</span>}
      </div>
      {r.hero && <p class="whats-new-line">{r.hero.line}</p>}
      {r.for.length > 0 && <p class="dim">For {r.for.join(', ')}</p>}
      {(r.detail ?? []).map((d) => <p key={d}>{d}</p>)}
      {r.limits.length > 0 && <ul class="whats-new-limits">{r.limits.map((l) => <li key={l}>{l}</li>)}</ul>}
      {shown.map((e) => <Evidence key={e.file} id={r.id} file={e.file} />)}
      {r.credit.name && r.credit.consented && <p class="dim">Thanks to {r.credit.name}</p>}
    </li>
  );
}

// Settings' What's new: the changes not yet seen, marking them seen, and a search over every change.
export function WhatsNewPanel() {
  const [unseen, setUnseen] = useState<ReleaseRecord[] | null>(null);
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<ReleaseRecord[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const failed = (e: unknown) => setProblem(errorText(e));

  const readUnseen = () => call('whats_new_since').then((list) => { setUnseen(list); setProblem(null); }, failed);
  useEffect(() => { readUnseen(); }, []);
  useEffect(() => {
    if (query.trim() === '') {
      setFound(null);
      return;
    }
    let current = true;
    call('whats_new_search', { query }).then((list) => current && setFound(list), (e) => current && failed(e));
    return () => { current = false; };
  }, [query]);

  const shown = found ?? unseen;
  return (
    <div class="card" data-testid="whats-new">
      <div class="card-head">
        <h2 class="card-title">What's new</h2>
        {found === null && unseen !== null && unseen.length > 0 && (
          <button class="qbtn" data-testid="whats-new-seen"
            onClick={() => call('whats_new_seen').then(readUnseen, failed)}>
            Mark as seen
          </button>
        )}
      </div>
      <input class="field whats-new-search" type="search" placeholder="Search every change" aria-label="Search every change"
        data-testid="whats-new-search" value={query}
        onInput={(e) => setQuery((e.target as HTMLInputElement).value)} />
      {shown !== null && shown.length === 0 && (
        <p class="dim" data-testid="whats-new-empty">
          {found !== null ? 'No change holds all of those words.' : 'Nothing new since you last looked.'}
        </p>
      )}
      {shown !== null && shown.length > 0 && (
        <ul class="whats-new-list">{shown.map((r) => <Change key={r.id} record={r} />)}</ul>
      )}
      {problem && <p class="answer-error" role="status">{problem}</p>}
    </div>
  );
}
