import { useEffect, useState } from 'preact/hooks';
import { displayName } from '../../accounts';
import { channel, errorText, isNative } from '../../bridge';
import { type ChannelRef, type ProjectsAnswer, call } from '../../commands';
import { useCommand } from '../../store';
import { useShownAgain } from './shown';
import {
  AGENTS, type AgentKind, EFFORTS, type Isolation, type ModelsFile, type ProjectChoices, SEATS, type Seat,
  type SessionView, type StartCall, type StartForm, agentInfo, defaultIsolation, modelsSetArgs, projectChoices, repositoryKey, startCall,
} from './sessions';

const BY_PATH = '';

type Loaded<T> = { ok: true; value: T } | { ok: false; text: string } | null;

// A shared list as the form reads it: not yet read, refused with the program's sentence, or read.
function loaded<T, U>(list: { value: T | null; error: string | null; loaded: boolean }, read: (value: T) => U): Loaded<U> {
  if (!isNative() || !list.loaded) return null;
  if (list.error !== null) return { ok: false, text: list.error };
  return list.value === null ? null : { ok: true, value: read(list.value) };
}

// Starts a seat with the terminal's channel named in the call.
function startWith(start: StartCall, onEvent: ChannelRef | undefined): Promise<SessionView> {
  switch (start.command) {
    case 'session_start':
      return call(start.command, { ...start.args, onEvent });
    case 'session_read':
      return call(start.command, { ...start.args, onEvent });
    case 'orchestrator_start':
      return call(start.command, { ...start.args, onEvent });
    case 'main_orchestrator_start':
      return call(start.command, { ...start.args, onEvent });
  }
}

type Fields = Omit<StartForm, 'seat' | 'repoPath' | 'project'> & { typedPath: string };

// The seat and the app last chosen, kept for this run: leaving the room and coming back finds the
// form as the person left it.
let kept: { seat: Seat; agent: AgentKind } = { seat: 'helper', agent: 'claude' };

// Starts an agent: in which seat (a helper, or one of the orchestrators), where (a repository of a
// project, or for a helper any folder), which AI app, whether a helper gets a worktree of its own,
// under which account and on which model. Whatever the program refuses is shown exactly as it says it.
export function StartAgent(props: {
  grid: () => { cols: number; rows: number };
  onStarted: (session: SessionView) => void;
  // Folded away (kept as it is, out of sight) while a session has the room.
  hidden?: boolean;
  // Escape folds it again, when it was unfolded over an open session.
  onClose?: () => void;
  // The repository another room asked a start in.
  wish?: { project: string; path: string } | null;
}) {
  const places = loaded<ProjectsAnswer, ProjectChoices>(useCommand('projects_list', 'projects-changed'), projectChoices);
  const accounts = loaded(useCommand('accounts_list', 'accounts-changed'), (a) => a.accounts);
  const [models, setModels] = useState<Loaded<ModelsFile>>(null);
  const [seat, setSeat] = useState<Seat>(kept.seat);
  const [fields, setFields] = useState<Fields>({
    typedPath: '', agent: kept.agent, isolation: 'worktree', account: '', model: '', effort: '',
  });
  // Kept as it is drawn: an effect would wait for a paint, and the person may leave before it.
  kept = { seat, agent: fields.agent };
  // A repository's key, or BY_PATH; a wish left by another room (start an agent here) comes first.
  const wishKey = props.wish ? repositoryKey({ ...props.wish, name: '', history: '' }) : null;
  const [pickedRepository, setPickedRepository] = useState<string | null>(wishKey);
  useEffect(() => {
    if (wishKey !== null) setPickedRepository(wishKey);
  }, [props.wish]);
  const [pickedProject, setPickedProject] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);

  const repos = places?.ok ? places.value.repositories : [];
  const projects = places?.ok ? places.value.projects : [];
  // Only a helper or a reader may be started in a folder outside the projects.
  const byPathAllowed = seat === 'helper' || seat === 'reader';
  let choice = pickedRepository ?? (repos.length > 0 ? repositoryKey(repos[0]) : BY_PATH);
  if (choice === BY_PATH && !byPathAllowed && repos.length > 0) choice = repositoryKey(repos[0]);
  const repo = repos.find((r) => repositoryKey(r) === choice);
  const project = seat === 'project'
    ? (pickedProject !== null && projects.includes(pickedProject) ? pickedProject : projects[0] ?? null)
    : repo?.project ?? null;
  const form: StartForm = { ...fields, seat, repoPath: repo ? repo.path : fields.typedPath, project };
  const agent = agentInfo(fields.agent);
  const set = (part: Partial<Fields>) => setFields((f) => ({ ...f, ...part }));
  const ready = byPathAllowed ? form.repoPath.trim() !== '' : startCall(form, { cols: 2, rows: 2 }) !== null;

  // The model fields show the saved choice of the app picked.
  const showSaved = (kind: AgentKind, file: ModelsFile | null) => {
    const app = agentInfo(kind).modelApp;
    const saved = app && file ? file[app] : null;
    set({ model: saved?.model ?? '', effort: saved?.effort ?? '' });
  };
  useEffect(() => {
    if (!isNative()) return;
    call('models_get').then(
      (file) => {
        setModels({ ok: true, value: file });
        showSaved(fields.agent, file);
      },
      (e) => setModels({ ok: false, text: errorText(e) }),
    );
  }, []);

  // Where a repository keeps no history, a helper can only work in the folder itself.
  useEffect(() => {
    set({ isolation: defaultIsolation(repo?.history, fields.agent) });
  }, [repo?.path, fields.agent]);

  const start = async () => {
    const seatCall = startCall(form, props.grid());
    if (busy || !ready || seatCall === null) return;
    setBusy(true);
    setSaid(null);
    try {
      const saving = modelsSetArgs(form.agent, models?.ok ? models.value : null, form);
      if (saving) {
        const file = await call('models_set', saving);
        setModels({ ok: true, value: file });
      }
      // The start's own channel is where the terminal speaks until the pane attaches; the pane then
      // gets everything again from the kept output, so this one is only there to be named.
      const events = channel(() => {});
      try {
        props.onStarted(await startWith(seatCall, events));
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
    if (e.key === 'Escape' && props.onClose && !busy) {
      e.preventDefault();
      e.stopPropagation();
      props.onClose();
      return;
    }
    if (e.key === 'Enter' && (e.ctrlKey || (e.target as HTMLElement).tagName === 'INPUT')) {
      e.preventDefault();
      e.stopPropagation();
      void start();
    }
  };

  return (
    <form class="start-agent" data-testid="start-agent" hidden={props.hidden}
      /* Taken as the key goes down to the field, before a list the keyboard is on can open on it. */
      onKeyDownCapture={onKeyDown} onSubmit={(e) => { e.preventDefault(); void start(); }}>
      <h2 class="side-title">Start an agent</h2>
      <div class="start-field">
        <label class="start-label" for="start-seat">Seat</label>
        <select id="start-seat" class="field" data-testid="start-seat" value={seat}
          onChange={(e) => setSeat((e.target as HTMLSelectElement).value as Seat)}>
          {SEATS.map((s) => <option key={s.seat} value={s.seat}>{s.name}</option>)}
        </select>
      </div>

      {seat === 'project' && (
        <div class="start-field">
          <label class="start-label" for="start-project">Project</label>
          <select id="start-project" class="field" data-testid="start-project" value={project ?? ''}
            onChange={(e) => setPickedProject((e.target as HTMLSelectElement).value)}>
            {projects.map((p) => <option key={p} value={p}>{p}</option>)}
          </select>
          {places && !places.ok && <p class="start-note answer-error">{places.text}</p>}
          {places?.ok && projects.length === 0 && <p class="start-note dim">Make a project first.</p>}
        </div>
      )}

      {(byPathAllowed || seat === 'repository') && (
        <div class="start-field">
          <label class="start-label" for="start-repository">Repository</label>
          <select id="start-repository" class="field" data-testid="start-repository" value={choice}
            onChange={(e) => setPickedRepository((e.target as HTMLSelectElement).value)}>
            {repos.map((r) => <option key={repositoryKey(r)} value={repositoryKey(r)}>{r.project} · {r.name}</option>)}
            {byPathAllowed && <option value={BY_PATH}>A folder by its path…</option>}
          </select>
          {places && !places.ok && <p class="start-note answer-error">{places.text}</p>}
          {!byPathAllowed && places?.ok && repos.length === 0 &&
            <p class="start-note dim">Add a repository to a project first.</p>}
          {repo ? (
            <p class="start-note mono dim" title={repo.path}>{repo.path}</p>
          ) : byPathAllowed && (
            <input class="field mono" data-testid="start-path" aria-label="Folder" placeholder="/home/you/src/shop"
              value={fields.typedPath} spellcheck={false}
              onInput={(e) => set({ typedPath: (e.target as HTMLInputElement).value })} />
          )}
        </div>
      )}

      <div class="start-field" role="radiogroup" aria-labelledby="start-agent-label">
        <span class="start-label" id="start-agent-label">AI app</span>
        <div class="segmented" data-testid="start-agent-kind">
          {AGENTS.map((a) => (
            <button type="button" key={a.kind} role="radio" aria-checked={fields.agent === a.kind} data-agent={a.kind}
              class={fields.agent === a.kind ? 'seg is-on' : 'seg'}
              onClick={() => { set({ agent: a.kind, account: '' }); showSaved(a.kind, models?.ok ? models.value : null); }}>
              {a.name}
            </button>
          ))}
        </div>
        <AgentFound kind={fields.agent} />
      </div>

      {seat === 'helper' && (
        <div class="start-field" role="radiogroup" aria-labelledby="start-isolation-label">
          <span class="start-label" id="start-isolation-label">Works in</span>
          <div class="segmented" data-testid="start-isolation">
            {([['worktree', 'a worktree of its own'], ['checkout', 'the checkout itself']] as [Isolation, string][])
              .map(([value, text]) => (
                <button type="button" key={value} role="radio" aria-checked={fields.isolation === value}
                  data-isolation={value} class={fields.isolation === value ? 'seg is-on' : 'seg'}
                  onClick={() => set({ isolation: value })}>
                  {text}
                </button>
              ))}
          </div>
        </div>
      )}

      <div class="start-field">
        <label class="start-label" for="start-account">Account</label>
        <select id="start-account" class="field" value={fields.account}
          onChange={(e) => set({ account: (e.target as HTMLSelectElement).value })}>
          <option value="">as chosen for this place</option>
          {vendorAccounts.map((a) => <option key={a.id} value={a.id}>{displayName(a)}</option>)}
        </select>
      </div>

      {agent.modelApp && (
        <div class="start-field">
          <label class="start-label" for="start-model">Model</label>
          <div class="start-line">
            <input id="start-model" class="field mono" placeholder="the app's own" value={fields.model} spellcheck={false}
              onInput={(e) => set({ model: (e.target as HTMLInputElement).value })} />
            <select class="field" aria-label="Effort" value={fields.effort}
              onChange={(e) => set({ effort: (e.target as HTMLSelectElement).value })}>
              <option value="">usual effort</option>
              {fields.effort !== '' && !EFFORTS[agent.modelApp].includes(fields.effort) &&
                <option value={fields.effort}>{fields.effort}</option>}
              {EFFORTS[agent.modelApp].map((level) => <option key={level} value={level}>{level}</option>)}
            </select>
          </div>
          <p class="start-note dim" data-testid="start-model-note">
            {models && !models.ok ? models.text : `Kept for every new ${agent.name} session.`}
          </p>
        </div>
      )}

      <div class="start-actions">
        <button class="btn btn-primary" type="submit" data-testid="start-button" disabled={busy || !isNative() || !ready}>
          {busy ? 'Starting…' : 'Start'}
        </button>
        <kbd class="dim">Ctrl+Enter</kbd>
      </div>
      {said && <p class="answer-error start-said" role="status" data-testid="start-said">{said}</p>}
    </form>
  );
}

// Where the chosen app's program is on this computer, looked up anew whenever the form is shown.
function AgentFound(props: { kind: AgentKind }) {
  const found = useCommand('agents_detect', null);
  useShownAgain(found.refresh);
  if (!isNative()) return null;
  if (found.error !== null) return <p class="start-note answer-error" data-testid="start-agent-found">{found.error}</p>;
  const agent = found.value?.find((a) => a.kind === props.kind);
  if (!agent) return null;
  return (
    <p class={agent.path ? 'start-note mono dim' : 'start-note'} data-testid="start-agent-found" title={agent.path ?? undefined}>
      {agent.path ?? (agent.kind === 'claude' || agent.kind === 'codex'
        ? `${agent.label} is not on this computer: Settings › Accounts installs it.`
        : `${agent.label} is not on this computer.`)}
    </p>
  );
}
