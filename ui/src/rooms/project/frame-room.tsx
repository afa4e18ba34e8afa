// A project's Frame room: its application, from a repository's checkout, in frames side by side at
// the sizes its design names (the design room's own sizes when it names none).

import './project-rooms.css';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type DesignFrame, type FrameSize, call } from '../../commands';
import { useCommand } from '../../store';
import { Frames } from '../design/design-room';
import { samePath } from '../extensions/extensions';
import { stateLine } from '../preview/preview';
import { frameSizes } from './project';
import { useProject } from './use-project';

export function FrameRoom(props: { project: string }) {
  const previews = useCommand('previews_list', 'previews-changed');
  const repositories = (useProject(props.project)?.repositories ?? []).filter((r) => r.present);
  const [picked, setPicked] = useState('');
  const chosen = repositories.some((r) => r.path === picked) ? picked : repositories[0]?.path ?? '';
  const [started, setStarted] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const [sizes, setSizes] = useState<FrameSize[] | null>(null);
  const [frames, setFrames] = useState<DesignFrame[]>([]);

  // The checkout's preview: the one started here, or one already running for the checkout.
  const all = previews.value ?? [];
  const preview = all.find((p) => p.id === started && samePath(p.repositoryPath, chosen)) ??
    all.find((p) => p.session === null && samePath(p.repositoryPath, chosen)) ?? null;
  const ready = preview?.state === 'ready';

  useEffect(() => {
    if (chosen === '') return;
    let current = true;
    setSizes(null);
    call('file_read', { project: props.project, root: chosen, rel: 'design/look.json' })
      .then((f) => current && setSizes(frameSizes(f.kind === 'text' ? f.text : null)),
        () => current && setSizes(frameSizes(null)));
    return () => {
      current = false;
    };
  }, [props.project, chosen]);

  const sizesKey = sizes?.map((s) => `${s.name} ${s.width} ${s.height}`).join(',') ?? '';
  useEffect(() => {
    setFrames([]);
    if (!preview || !ready || !sizes) return;
    let current = true;
    call('design_frames', { preview: preview.id, sizes })
      .then((f) => current && (setFrames(f), setSaid(null)), (e) => current && setSaid(errorText(e)));
    return () => {
      current = false;
    };
  }, [preview?.id, ready, sizesKey]);

  const show = () => {
    setBusy(true);
    setSaid(null);
    call('preview_start', { repository: chosen, session: null })
      .then((p) => { setStarted(p.id); previews.refresh(); }, (e) => setSaid(errorText(e)))
      .finally(() => setBusy(false));
  };
  const stop = () => {
    if (!preview) return;
    setSaid(null);
    call('preview_stop', { id: preview.id })
      .then(() => { setStarted(null); previews.refresh(); }, (e) => setSaid(errorText(e)));
  };

  if (repositories.length === 0) return <p class="dim">Add a repository to this project to see its application here.</p>;
  return (
    <div class="frame-room" data-testid="frame-room">
      <div class="button-row">
        <select class="field" aria-label="Repository" data-testid="frame-repository" value={chosen}
          onChange={(e) => { setPicked((e.target as HTMLSelectElement).value); setStarted(null); }}>
          {repositories.map((r) => <option key={r.path} value={r.path}>{r.name}</option>)}
        </select>
        {preview ? (
          <button class="btn" data-testid="frame-stop" onClick={stop}>Stop its preview</button>
        ) : (
          <button class="btn" data-testid="frame-show" disabled={busy || chosen === ''} onClick={show}>
            {busy ? 'Starting…' : 'Show it in frames'}
          </button>
        )}
        {sizes && (
          <span class="dim mono" data-testid="frame-sizes">
            {sizes.map((s) => `${s.name} ${s.width}×${s.height}`).join(' · ')}
          </span>
        )}
      </div>
      {preview && (
        <p class={preview.state === 'failed' ? 'answer-error mono' : 'dim mono'} data-testid="frame-preview-state">
          {stateLine(preview)}
        </p>
      )}
      {said && <p class="answer-error" role="status" data-testid="frame-said">{said}</p>}
      {frames.length > 0 && <Frames frames={frames} />}
    </div>
  );
}
