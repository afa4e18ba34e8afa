import { useState } from 'preact/hooks';
import {
  type Account, type AccountsView, type ChoiceForm, type Scope, type Vendor, VENDORS, chooseArgs, displayName, isUsual,
  usualNote, vendorName,
} from './accounts';
import { errorText, isNative } from './bridge';
import { type AccountStatus, type ArgsOf, type SessionView, type UsageReading, call } from './commands';
import { useCommand } from './store';
import { clockTime } from './when';

type Said = { ok: boolean; text: string } | null;

// The person's agent accounts: list, add a GitHub account, rename, remove, sign in, and choose
// which account a repository, a project or every place uses. Whatever the program refuses is shown
// exactly as it says it.
export function AccountsPanel() {
  const list = useCommand('accounts_list', 'accounts-changed');
  const view = isNative() ? list.value : null;
  const [said, setSaid] = useState<Said>(null);
  const refused = list.error !== null && said === null ? { ok: false, text: list.error } : said;

  // Runs one account command; a changed list comes back as the answer or through accounts-changed.
  const run: Run = (name, args, done) =>
    (call as (n: AccountChange, a: unknown) => Promise<AccountsView | SessionView>)(name, args).then(
      (answer) => {
        // A sign-in answers the session it started (which names accounts too); the rest the list.
        if (!startsSession(name)) list.set(answer as AccountsView);
        setSaid(done ? { ok: true, text: done(answer) } : null);
        return true;
      },
      (e) => {
        setSaid({ ok: false, text: errorText(e) });
        return false;
      },
    );
  const signedInText = (answer: unknown) =>
    `${(answer as SessionView).label} started in a terminal of its own: finish the sign-in there.`;

  return (
    <div class="card accounts" data-testid="accounts-panel">
      <div class="card-head">
        <h2 class="card-title">Accounts</h2>
        <button class="btn" onClick={() => { setSaid(null); list.refresh(); }} disabled={!isNative()}>Read again</button>
      </div>
      {refused && (
        <p class={refused.ok ? 'answer-note' : 'answer-error'} role="status" data-testid="accounts-said">{refused.text}</p>
      )}
      {view === null ? (
        <p class="dim">{isNative() ? 'Reading the accounts…' : 'The Morvik program is not running behind this page.'}</p>
      ) : (
        <>
          <AccountList view={view} run={run} signedInText={signedInText} />
          <AddGitHub run={run} signedInText={signedInText} />
          <InstallApp onSaid={setSaid} />
          <Choose view={view} run={run} />
        </>
      )}
    </div>
  );
}

// The account commands the panel runs; each answers the changed list or the session a sign-in started.
type AccountChange = 'account_add' | 'account_rename' | 'account_remove' | 'account_choose' | 'account_sign_in';
const startsSession = (name: AccountChange) => name === 'account_add' || name === 'account_sign_in';
type Run = <N extends AccountChange>(name: N, args: ArgsOf<N>, done?: (answer: unknown) => string) => Promise<boolean>;

// One line for an account's usage: what its program said, where, and when.
export function usageLine(u: UsageReading | undefined): string | null {
  if (!u || u.says === null) return null;
  const when = u.at === null ? '' : `, ${clockTime(u.at)}`;
  return `${u.says} (${u.from ?? ''}${when})`;
}

function AccountList(props: { view: AccountsView; run: Run; signedInText: (a: unknown) => string }) {
  const usage = useCommand('accounts_usage', 'accounts-changed');
  const readings = usage.value ?? [];
  return (
    <table class="accounts-table" data-testid="accounts-list">
      <thead>
        <tr><th>Account</th><th>Signed in as</th><th>Chosen everywhere</th><th /></tr>
      </thead>
      <tbody>
        {props.view.accounts.map((account, i) => (
          <AccountRow key={`${account.id}-${i}`} account={account}
            everywhere={props.view.everywhere[account.vendor] === account.id}
            usage={usageLine(readings.find((u) => u.account === account.id))}
            run={props.run} signedInText={props.signedInText} />
        ))}
      </tbody>
    </table>
  );
}

// One line for what the vendor's program said of an account.
export function statusLine(s: AccountStatus): string {
  const said = !s.installed
    ? 'Its program is not installed on this computer.'
    : s.signedIn
      ? `Signed in${s.who ? ` as ${s.who}` : ''}${s.plan ? ` · ${s.plan} plan` : ''}${s.organisation ? ` · ${s.organisation}` : ''}.`
      : 'Not signed in.';
  return s.note ? `${said} ${s.note}` : said;
}

function AccountRow(props: {
  account: Account; everywhere: boolean; usage: string | null; run: Run; signedInText: (a: unknown) => string;
}) {
  const a = props.account;
  const [editing, setEditing] = useState(false);
  const [label, setLabel] = useState(a.label);
  const [status, setStatus] = useState<string | null>(null);
  const check = () => {
    setStatus('Asking the vendor\u2019s program…');
    call('account_status', { id: a.id }).then((s) => setStatus(statusLine(s)), (e) => setStatus(errorText(e)));
  };
  const rename = () =>
    props.run('account_rename', { id: a.id, label }).then((ok) => {
      if (ok) setEditing(false);
    });
  return (
    <tr data-account={a.id}>
      <td>
        {editing ? (
          <span class="inline-form">
            <input class="field" value={label} aria-label={`New name for ${displayName(a)}`}
              onInput={(e) => setLabel((e.target as HTMLInputElement).value)}
              onKeyDown={(e) => e.key === 'Enter' && rename()} />
            <button class="btn" onClick={rename}>Save</button>
            <button class="btn" onClick={() => { setEditing(false); setLabel(a.label); }}>Cancel</button>
          </span>
        ) : (
          <>
            <span class="account-name">{displayName(a)}</span>
            {isUsual(a)
              ? <span class="dim account-note">{usualNote(a)}</span>
              : <span class="mono dim account-id">{a.id}</span>}
          </>
        )}
      </td>
      <td>
        {a.who ?? <span class="dim">not known yet</span>}{a.plan && <span class="dim"> · {a.plan}</span>}
        {props.usage && <div class="dim account-usage" data-testid="account-usage">{props.usage}</div>}
        {status && <div class="dim account-status" data-testid="account-status">{status}</div>}
      </td>
      <td>{props.everywhere ? 'yes' : ''}</td>
      <td class="row-actions">
        <button class="btn" onClick={check}>Check</button>
        <button class="btn" onClick={() => props.run('account_sign_in', { id: a.id }, props.signedInText)}>Sign in</button>
        <button class="btn" onClick={() => { setLabel(a.label); setEditing(true); }} disabled={editing}>Rename</button>
        <button class="btn" onClick={() => props.run('account_remove', { id: a.id })}>Remove</button>
      </td>
    </tr>
  );
}

function AddGitHub(props: { run: Run; signedInText: (a: unknown) => string }) {
  const [label, setLabel] = useState('');
  const add = () =>
    props.run('account_add', { vendor: 'github', label }, props.signedInText).then((ok) => {
      if (ok) setLabel('');
    });
  return (
    <div class="form-row" data-testid="accounts-add">
      <label class="dim" for="account-add-label">Add a GitHub account</label>
      <input id="account-add-label" class="field" placeholder="Work, Personal…" value={label}
        onInput={(e) => setLabel((e.target as HTMLInputElement).value)}
        onKeyDown={(e) => e.key === 'Enter' && add()} />
      <button class="btn" onClick={add}>Add and sign in</button>
    </div>
  );
}

function Choose(props: { view: AccountsView; run: Run }) {
  const [form, setForm] = useState<ChoiceForm>({
    scope: 'everywhere', vendor: 'github', account: '', project: '', repository: '',
  });
  const set = (part: Partial<ChoiceForm>) => setForm((f) => ({ ...f, ...part }));
  const ofVendor = props.view.accounts.filter((a) => a.vendor === form.vendor);
  const place = form.scope === 'everywhere' ? 'everywhere'
    : form.scope === 'project' ? `for the project ${form.project}` : `for ${form.repository}`;
  const choose = () =>
    props.run('account_choose', chooseArgs(form), () =>
      form.account === '' ? `${vendorName(form.vendor)} has no account chosen ${place} now.`
        : `${form.account} is chosen for ${vendorName(form.vendor)} ${place}.`);
  return (
    <div class="choose" data-testid="accounts-choose">
      {/* Reads as a sentence: "For GitHub use Work everywhere". */}
      <div class="form-row">
        <label class="dim" for="choose-vendor">For</label>
        <select id="choose-vendor" class="field" aria-label="Program" value={form.vendor}
          onChange={(e) => set({ vendor: (e.target as HTMLSelectElement).value as Vendor, account: '' })}>
          {VENDORS.map((v) => <option key={v.vendor} value={v.vendor}>{v.name}</option>)}
        </select>
        <label class="dim" for="choose-account">use</label>
        <select id="choose-account" class="field" aria-label="Account" value={form.account}
          onChange={(e) => set({ account: (e.target as HTMLSelectElement).value })}>
          <option value="">no account of its own (clears an earlier choice)</option>
          {ofVendor.map((a) => <option key={a.id} value={a.id}>{displayName(a)}</option>)}
        </select>
        <select id="choose-scope" class="field" aria-label="Where" value={form.scope}
          onChange={(e) => set({ scope: (e.target as HTMLSelectElement).value as Scope })}>
          <option value="everywhere">everywhere</option>
          <option value="project">in one project</option>
          <option value="repository">in one repository of a project</option>
        </select>
      </div>
      {form.scope !== 'everywhere' && (
        <div class="form-row">
          <input class="field" placeholder="Project name" aria-label="Project name" value={form.project}
            onInput={(e) => set({ project: (e.target as HTMLInputElement).value })} />
          {form.scope === 'repository' && (
            <input class="field wide" placeholder="Repository folder" aria-label="Repository folder"
              value={form.repository} onInput={(e) => set({ repository: (e.target as HTMLInputElement).value })} />
          )}
        </div>
      )}
      <div class="form-row">
        <button class="btn" onClick={choose}>Choose</button>
      </div>
    </div>
  );
}

// Installs Claude Code or Codex in a terminal of its own, where the installer's output shows.
function InstallApp(props: { onSaid: (said: Said) => void }) {
  const install = (vendor: 'claude' | 'codex') =>
    call('agent_install', { vendor }).then(
      (session) => props.onSaid({ ok: true, text: `${session.label} started in a terminal of its own: watch it in the Team room.` }),
      (e) => props.onSaid({ ok: false, text: errorText(e) }),
    );
  return (
    <div class="form-row" data-testid="accounts-install">
      <span class="dim">Install an AI app</span>
      <button class="btn" data-testid="install-claude" onClick={() => install('claude')}>Claude Code</button>
      <button class="btn" data-testid="install-codex" onClick={() => install('codex')}>Codex</button>
    </div>
  );
}
