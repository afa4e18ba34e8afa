import { useEffect, useState } from 'preact/hooks';
import { errorText, isNative, listen } from './bridge';
import { type AreaChoice, type PermissionsChange, type PermissionsView, call } from './commands';
import { useCommand } from './store';

// A limit's amount as the person types it ("25", "25.5", "25.50") in hundredths, or null.
export function centsOf(text: string): number | null {
  const m = /^\s*(\d+)(?:\.(\d{1,2}))?\s*$/.exec(text);
  if (!m) return null;
  return Number(m[1]) * 100 + (m[2] ? Number(m[2].padEnd(2, '0')) : 0);
}

const choiceWords: Record<AreaChoice, string> = { asks: 'Ask me', runs: 'Runs', never: 'Never' };

// The permissions of one project, which hold for every repository in it: how much its agents may do
// unasked, what counts as an ask, the monthly limit, and what agents can reach. Every sentence is
// the program's own.
export function PermissionsPanel() {
  const list = useCommand('projects_list', 'projects-changed');
  const projects = list.value?.projects ?? [];
  const names = projects.map((p) => p.name);
  const [picked, setPicked] = useState<string | null>(null);
  const project = picked !== null && names.includes(picked) ? picked : names[0] ?? null;
  const [view, setView] = useState<PermissionsView | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [amount, setAmount] = useState('');
  const [currency, setCurrency] = useState('');

  const readAgain = () => {
    if (!isNative() || project === null) return;
    call('permissions_view', { project }).then((v) => { setView(v); setSaid(null); }, (e) => setSaid(errorText(e)));
  };
  useEffect(readAgain, [project]);
  useEffect(() => listen<string>('permissions-changed', (p) => { if (p === project) readAgain(); }), [project]);

  const change = (c: PermissionsChange) => {
    if (project === null) return;
    call('permissions_change', { project, change: c }).then((v) => { setView(v); setSaid(null); }, (e) => setSaid(errorText(e)));
  };
  const setLimit = () => {
    const cents = centsOf(amount);
    if (cents === null) { setSaid('A monthly limit is an amount such as 25 or 25.50.'); return; }
    change({ monthlyLimit: { cents, currency } });
  };

  const p = view?.permissions;
  const repositories = projects.find((x) => x.name === project)?.repositories ?? [];
  return (
    <div class="card permissions" data-testid="permissions-panel">
      <div class="card-head">
        <h2 class="card-title">Permissions</h2>
        <button class="btn" onClick={readAgain} disabled={!isNative() || project === null}>Read again</button>
      </div>
      {project === null ? (
        <p class="dim">{isNative() ? 'Permissions belong to a project: make one first.' : 'The Morvik program is not running behind this page.'}</p>
      ) : (
        <>
          <label class="choice-row">
            <span class="choice-label">Project</span>
            <select data-testid="permissions-project" value={project} onChange={(e) => setPicked((e.target as HTMLSelectElement).value)}>
              {names.map((n) => <option key={n} value={n}>{n}</option>)}
            </select>
          </label>
          <p class="dim" data-testid="permissions-repositories">
            {repositories.length === 0 ? 'No repositories yet.' : `Holds for ${repositories.map((r) => r.name).join(', ')}.`}
          </p>
          {said && <p class="answer-error" role="status" data-testid="permissions-said">{said}</p>}
          {view?.problem && <p class="answer-error" data-testid="permissions-problem">{view.problem}</p>}
          {view && p && (
            <>
              <p class="answer-note" data-testid="permissions-set">
                {view.set ? `Set by ${p.by ?? ''}.` : 'Not set yet: the recommended level holds.'}
              </p>
              <div class="level-list" role="radiogroup" aria-label="How much agents may do unasked">
                {view.levels.map((l) => (
                  <label key={l.level} class="level-row" data-level={l.level}>
                    <input type="radio" name="permission-level" checked={p.level === l.level}
                      onChange={() => change({ level: l.level })} />
                    <span>
                      <strong>{l.plain}</strong>{l.recommended && <span class="dim"> · recommended</span>}
                      <span class="dim"> — {l.means} {l.money}</span>
                    </span>
                  </label>
                ))}
              </div>
              <h3 class="card-subtitle">What counts as an ask</h3>
              <ul class="plain-list" data-testid="permission-areas">
                {view.asks.map((a) => (
                  <li key={a.kind} data-area={a.kind}>
                    <span>{a.plain}</span>
                    {a.fixed ? (
                      <span class="dim"> · {a.fixed}</span>
                    ) : (
                      <select value={a.ask} aria-label={a.plain}
                        onChange={(e) => change({ asks: { [a.kind]: (e.target as HTMLSelectElement).value as AreaChoice } })}>
                        {(['asks', 'runs', 'never'] as AreaChoice[]).map((c) => <option key={c} value={c}>{choiceWords[c]}</option>)}
                      </select>
                    )}
                  </li>
                ))}
              </ul>
              <h3 class="card-subtitle">Monthly limit</h3>
              <div class="choice-row" data-testid="permissions-limit">
                <input class="text-input" size={8} placeholder="25.00" value={amount}
                  onInput={(e) => setAmount((e.target as HTMLInputElement).value)} aria-label="Amount" />
                <input class="text-input" size={4} placeholder="USD" value={currency}
                  onInput={(e) => setCurrency((e.target as HTMLInputElement).value)} aria-label="Currency" />
                <button class="btn" onClick={setLimit}>Set limit</button>
                <button class="btn" disabled={!p.monthlyLimit} onClick={() => change({ monthlyLimit: null })}>No limit</button>
              </div>
              {view.policyProblems?.map((t) => <p key={t} class="answer-error" data-testid="policy-problem">{t}</p>)}
              <h3 class="card-subtitle">Waivers asked here</h3>
              {(view.waivers ?? []).length === 0 ? (
                <p class="dim" data-testid="waivers-none">No orchestrator has asked to act directly here.</p>
              ) : (
                <ul class="plain-list" data-testid="waivers">
                  {view.waivers!.map((w) => <li key={w.id} data-waiver={w.id}>{w.plain}</li>)}
                </ul>
              )}
              <h3 class="card-subtitle">What agents here can reach</h3>
              <ul class="plain-list" data-testid="permission-reach">
                {view.reach.map((r, i) => (
                  <li key={i} data-reach={r.area}>{r.plain}{r.exact && <span class="dim"> · {r.exact}</span>}</li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
    </div>
  );
}
