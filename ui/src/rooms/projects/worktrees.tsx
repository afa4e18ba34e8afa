import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type Worktree, call } from '../../commands';
import { worktreeLine } from './projects';

// The checkouts git keeps of one repository: the person's own first, then the helpers' worktrees.
export function WorktreesLine(props: { path: string; onClose: () => void }) {
  const [list, setList] = useState<Worktree[] | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    call('worktrees_list', { path: props.path }).then(setList, (e) => setSaid(errorText(e)));
  }, [props.path]);
  useEffect(() => close.current?.focus(), []);
  return (
    <div class="inline-panel worktrees" data-testid="worktrees"
      onKeyDown={(e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); props.onClose(); } }}>
      {list && (
        <ul class="worktree-list">
          {list.map((w) => <li key={w.path} class={w.main ? '' : 'dim'} data-worktree={w.path}>{worktreeLine(w)}</li>)}
        </ul>
      )}
      {!list && !said && <span class="dim">Asking git…</span>}
      {said && <p class="answer-error said-line" role="status">{said}</p>}
      <button class="qbtn" ref={close} onClick={props.onClose}>Close</button>
    </div>
  );
}
