import { useEffect, useRef, useState } from 'preact/hooks';
import { displayName } from '../../accounts';
import { errorText } from '../../bridge';
import { type AgentKind, type SessionView, call } from '../../commands';
import { useSheet } from '../../focus';
import { useCommand } from '../../store';
import { accountsText, agentInfo } from './sessions';

// A session's account: what it runs under, and the person's other Claude Code and Codex accounts,
// each with what asking for it would do: running on under another account of the same app, or
// carrying the work on in the other app there. The program answers each in its own words, shown as
// it says them.
export function AccountSheet(props: { session: SessionView; onClose: () => void; opener: () => HTMLElement | null }) {
  const s = props.session;
  const accounts = useCommand('accounts_list', 'accounts-changed');
  const [said, setSaid] = useState<string | null>(null);
  // One question at a time; the buttons stay where the keyboard is meanwhile.
  const busy = useRef(false);
  const sheet = useRef<HTMLDivElement>(null);
  // Escape closes, and the keyboard goes back to the button that opened it.
  const { onKeyDown } = useSheet(props.onClose, { opener: props.opener });
  const current = new Set(s.accounts.map((a) => `${a.vendor}\n${a.id}`));
  const others = (accounts.value?.accounts ?? [])
    .filter((a) => (a.vendor === 'claude' || a.vendor === 'codex') && !current.has(`${a.vendor}\n${a.id}`));
  // The keyboard on the first account's button once the list is in, else on Close.
  useEffect(() => {
    if (accounts.loaded) sheet.current?.querySelector<HTMLButtonElement>('button')?.focus();
  }, [accounts.loaded]);
  const ask = (run: () => Promise<unknown>) => {
    if (busy.current) return;
    busy.current = true;
    setSaid(null);
    run().then(props.onClose, (e) => setSaid(errorText(e))).finally(() => { busy.current = false; });
  };
  const under = accountsText(s);
  return (
    <div class="term-sheet" role="dialog" aria-label={`${s.label}'s account`} data-testid="account-sheet" ref={sheet}
      onKeyDown={onKeyDown}>
      <p class="dim term-sheet-note">
        {s.label} runs {under === '' ? `on ${agentInfo(s.agent).name}'s own sign-in` : under}.
      </p>
      {accounts.error !== null && <p class="answer-error" role="status">{accounts.error}</p>}
      {accounts.loaded && accounts.error === null && others.length === 0 && (
        <p class="dim term-sheet-note" data-testid="account-none">
          No other Claude Code or Codex account is added; Settings › Accounts adds one.
        </p>
      )}
      {others.length > 0 && (
        <ul class="term-sheet-list" data-testid="account-list">
          {others.map((a) => {
            const same = a.vendor === s.agent;
            return (
              <li key={`${a.vendor}-${a.id}`}>
                <span class="term-sheet-name">{displayName(a)}</span>
                <button class="btn" data-for-account={a.id}
                  onClick={() => ask(same
                    ? () => call('session_switch_account', { id: s.id, account: a.id })
                    : () => call('session_carry_on', { session: s.id, agent: a.vendor as AgentKind }))}>
                  {same ? 'Run on under it' : 'Carry its work on there'}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {said && <p class="answer-error" role="status" data-testid="account-said">{said}</p>}
      <div class="term-sheet-end">
        <button class="btn" data-testid="account-close" onClick={props.onClose}>Close</button>
      </div>
    </div>
  );
}
