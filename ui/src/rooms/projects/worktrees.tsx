import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type Worktree, call } from '../../commands';
import { type Opener, useSheet } from '../../focus';
import { worktreeLine } from './projects';

// The checkouts git keeps of one repository: the person's own first, then the helpers' worktrees.
// Closed by Escape or Close, the keyboard goes back to what opened it.
export function WorktreesLine(props: { path: string; onClose: () => void; opener?: Opener }) {
  const [list, setList] = useState<Worktree[] | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const sheet = useSheet<HTMLButtonElement>(props.onClose, { opener: props.opener });
  useEffect(() => {
    call('worktrees_list', { path: props.path }).then(setList, (e) => setSaid(errorText(e)));
  }, [props.path]);
  return (
    <div class="inline-panel worktrees" data-testid="worktrees" onKeyDown={sheet.onKeyDown}>
      {list && (
        <ul class="worktree-list">
          {list.map((w) => <li key={w.path} class={w.main ? '' : 'dim'} data-worktree={w.path}>{worktreeLine(w)}</li>)}
        </ul>
      )}
      {!list && !said && <span class="dim">Asking git…</span>}
      {said && <p class="answer-error said-line" role="status">{said}</p>}
      <button class="qbtn" ref={sheet.first} onClick={props.onClose}>Close</button>
    </div>
  );
}
