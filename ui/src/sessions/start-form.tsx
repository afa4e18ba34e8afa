import { useCallback, useEffect, useState } from 'preact/hooks';
import type { Account, AccountsView } from '../accounts';
import { displayName } from '../accounts';
import { channel, errorText, invoke, isNative, listen } from '../bridge';
import {
  AGENTS, type AgentKind, EFFORTS, type Isolation, type ModelsFile, type RepositoryChoice, type SessionView,
  type StartForm, agentInfo, defaultIsolation, modelsSetArgs, repositoryChoices, startArgs,
} from './sessions';

const BY_PATH = '';

// Reads one list for the form, again whenever `event` says it changed. A refusal is kept as sent.
function useList<T>(command: string, event: string, read: (answer: unknown) => T) {
  const [value, setValue] = useState<{ ok: true; value: T } | { ok: false; text: string } | null>(null);
  const load = useCallback(() => {
    invoke(command).then((a) => setValue({ ok: true, value: read(a) }), (e) => setValue({ ok: false, text: errorText(e) }));
  }, [command]);
  useEffect(() => {
    if (!isNative()) return;
    load();
    return listen(event, load);
  }, [load, event]);
  return value;
}

// Starts an agent in a repository: where (a repository of a project, or any folder), which AI app,
// whether it gets a worktree of its own, under which account and on which model. Whatever the
// program refuses is shown exactly as it says it.
export function StartAgent(props: {
  grid: () => { cols: number; rows: number };
  onStarted: (session: SessionView) => void;
}) {
  const repositories = useList<RepositoryChoice[]>('projects_list', 'projects-changed', repositoryChoices);
  const accounts = useList<Account[]>('accounts_list', 'accounts-changed', (a) => (a as AccountsView).accounts ?? []);
  const [models, setModels] = useState<{ ok: true; value: ModelsFile } | { ok: false; text: string } | null>(null);
  const [form, setForm] = useState<StartForm>({
    repoPath: '', agent: 'claude', isolation: 'worktree', account: '', model: '', effort: '',
  });
  const [picked, setPicked] = useState<string | null>(null); // a repository's path, or BY_PATH
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);

  const repos = repositories?.ok ? repositories.value : [];
  const choice = picked ?? (repos.length > 0 ? repos[0].path : BY_PATH);
  const repo = repos.find((r) => r.path === choice);
  const repoPath = repo ? repo.path : form.repoPath;
  const agent = agentInfo(form.agent);
  const set = (part: Partial<StartForm>) => setForm((f) => ({ ...f, ...part }));

  // The model fields show the saved choice of the app picked.
  const showSaved = (kind: AgentKind, file: ModelsFile | null) => {
    const app = agentInfo(kind).modelApp;
    const saved = app && file ? file[app] : null;
    set({ model: saved?.model ?? '', effort: saved?.effort ?? '' });
  };
  useEffect(() => {
    if (!isNative()) return;
    invoke<ModelsFile>('models_get').then(
      (file) => {
        setModels({ ok: true, value: file });
        showSaved(form.agent, file);
      },
      (e) => setModels({ ok: false, text: errorText(e) }),
    );
  }, []);

  // Where a repository keeps no history, the agent can only work in the folder itself.
  useEffect(() => {
    if (repo) set({ isolation: defaultIsolation(repo.history) });
  }, [repo?.path]);

  const start = async () => {
    if (busy || repoPath.trim() === '') return;
    setBusy(true);
    setSaid(null);
    try {
      const saving = modelsSetArgs(form.agent, models?.ok ? models.value : null, form);
      if (saving) {
        const file = await invoke<ModelsFile>('models_set', saving);
        setModels({ ok: true, value: file });
      }
      // The start's own channel is where the terminal speaks until the pane attaches; the pane then
      // gets everything again from the kept output, so this one is only there to be named.
      const events = channel(() => {});
      try {
        const session = await invoke<SessionView>('session_start', {
          ...startArgs({ ...form, repoPath }, props.grid()),
          onEvent: events,
        });
        props.onStarted(session);
      } finally {
        events?.close();
      }
    } catch (e) {
      setSaid(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const vendorAccounts = accounts?.ok ? accounts.value.filter((a) => a.vendor === agent.accountVendor) : [];
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && (e.ctrlKey || (e.target as HTMLElement).tagName === 'INPUT')) {
      e.preventDefault();
      void start();
    }
  };

  return (
    <form class="start-agent" data-testid="start-agent" onKeyDown={onKeyDown} onSubmit={(e) => { e.preventDefault(); void start(); }}>
      <h2 class="side-title">Start an agent</h2>
      <div class="start-field">
        <label class="start-label" for="start-repository">Repository</label>
        <select id="start-repository" class="field" data-testid="start-repository" value={choice}
          onChange={(e) => setPicked((e.target as HTMLSelectElement).value)}>
          {repos.map((r) => <option key={r.path} value={r.path}>{r.project} · {r.name}</option>)}
          <option value={BY_PATH}>A folder by its path…</option>
        </select>
        {repositories && !repositories.ok && <p class="start-note answer-error">{repositories.text}</p>}
        {repo ? (
          <p class="start-note mono dim" title={repo.path}>{repo.path}</p>
        ) : (
          <input class="field mono" data-testid="start-path" aria-label="Folder" placeholder="/home/you/src/shop"
            value={form.repoPath} spellcheck={false}
            onInput={(e) => set({ repoPath: (e.target as HTMLInputElement).value })} />
        )}
      </div>

      <div class="start-field" role="radiogroup" aria-labelledby="start-agent-label">
        <span class="start-label" id="start-agent-label">AI app</span>
        <div class="segmented" data-testid="start-agent-kind">
          {AGENTS.map((a) => (
            <button type="button" key={a.kind} role="radio" aria-checked={form.agent === a.kind} data-agent={a.kind}
              class={form.agent === a.kind ? 'seg is-on' : 'seg'}
              onClick={() => { set({ agent: a.kind, account: '' }); showSaved(a.kind, models?.ok ? models.value : null); }}>
              {a.name}
            </button>
          ))}
        </div>
      </div>

      <div class="start-field" role="radiogroup" aria-labelledby="start-isolation-label">
        <span class="start-label" id="start-isolation-label">Works in</span>
        <div class="segmented" data-testid="start-isolation">
          {([['worktree', 'a worktree of its own'], ['checkout', 'the checkout itself']] as [Isolation, string][])
            .map(([value, text]) => (
              <button type="button" key={value} role="radio" aria-checked={form.isolation === value}
                data-isolation={value} class={form.isolation === value ? 'seg is-on' : 'seg'}
                onClick={() => set({ isolation: value })}>
                {text}
              </button>
            ))}
        </div>
      </div>

      <div class="start-field">
        <label class="start-label" for="start-account">Account</label>
        <select id="start-account" class="field" value={form.account}
          onChange={(e) => set({ account: (e.target as HTMLSelectElement).value })}>
          <option value="">as chosen for this place</option>
          {vendorAccounts.map((a) => <option key={a.id} value={a.id}>{displayName(a)}</option>)}
        </select>
      </div>

      {agent.modelApp && (
        <div class="start-field">
          <label class="start-label" for="start-model">Model</label>
          <div class="start-line">
            <input id="start-model" class="field mono" placeholder="the app's own" value={form.model} spellcheck={false}
              onInput={(e) => set({ model: (e.target as HTMLInputElement).value })} />
            <select class="field" aria-label="Effort" value={form.effort}
              onChange={(e) => set({ effort: (e.target as HTMLSelectElement).value })}>
              <option value="">usual effort</option>
              {form.effort !== '' && !EFFORTS[agent.modelApp].includes(form.effort) &&
                <option value={form.effort}>{form.effort}</option>}
              {EFFORTS[agent.modelApp].map((level) => <option key={level} value={level}>{level}</option>)}
            </select>
          </div>
          <p class="start-note dim" data-testid="start-model-note">
            {models && !models.ok ? models.text : `Kept for every new ${agent.name} session.`}
          </p>
        </div>
      )}

      <div class="start-actions">
        <button class="btn btn-primary" type="submit" data-testid="start-button"
          disabled={busy || !isNative() || repoPath.trim() === ''}>
          {busy ? 'Starting…' : 'Start'}
        </button>
        <kbd class="dim">Ctrl+Enter</kbd>
      </div>
      {said && <p class="answer-error start-said" role="status" data-testid="start-said">{said}</p>}
    </form>
  );
}
