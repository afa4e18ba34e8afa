import { displayName } from '../../accounts';
import type { SessionView } from '../../commands';
import { useFocusOnMount, useSheet } from '../../focus';
import { useCommand } from '../../store';
import { accountsText, agentInfo } from './sessions';

// A running session's account: what it runs under, and that it stays on it. This build carries no
// running agent on as another account of its app, nor its work on in another app, so neither is
// offered; the person's other Claude Code and Codex accounts are named as what an agent started
// under one of them can run on.
export function AccountSheet(props: { session: SessionView; onClose: () => void; opener: () => HTMLElement | null }) {
  const s = props.session;
  const accounts = useCommand('accounts_list', 'accounts-changed');
  // Escape closes, and the keyboard goes back to the button that opened it.
  const { onKeyDown } = useSheet(props.onClose, { opener: props.opener });
  const close = useFocusOnMount<HTMLButtonElement>();
  const current = new Set(s.accounts.map((a) => `${a.vendor}\n${a.id}`));
  const others = (accounts.value?.accounts ?? [])
    .filter((a) => (a.vendor === 'claude' || a.vendor === 'codex') && !current.has(`${a.vendor}\n${a.id}`));
  const under = accountsText(s);
  return (
    <div class="term-sheet" role="dialog" aria-label={`${s.label}'s account`} data-testid="account-sheet"
      onKeyDown={onKeyDown}>
      <p class="dim term-sheet-note">
        {s.label} runs {under === '' ? `on ${agentInfo(s.agent).name}'s own sign-in` : under}.
      </p>
      <p class="term-sheet-note" data-testid="account-stays">
        {s.label} keeps this account while it runs: Morvik does not move a running agent to another account, nor its
        work to another app. When the account reaches its limit, the agent waits until the limit refills.
      </p>
      {accounts.error !== null && <p class="answer-error" role="status">{accounts.error}</p>}
      {others.length > 0 && (
        <p class="dim term-sheet-note" data-testid="account-others">
          To work under another account, start an agent with it (Start an agent… › Account):{' '}
          {others.map(displayName).join(', ')}.
        </p>
      )}
      <div class="term-sheet-end">
        <button class="btn" ref={close} data-testid="account-close" onClick={props.onClose}>Close</button>
      </div>
    </div>
  );
}
