import { createContext } from 'preact';
import { useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText, isNative, listen } from '../../bridge';
import { type ArgsOf, type ProjectsAnswer, type RecordsLocation, call } from '../../commands';
import { escapeCloses, returnFocus, returnFocusNextFrame, useFocusReturn, useSheet } from '../../focus';
import { startAgentIn } from '../../navigation';
import { useCommand } from '../../store';
import { AdoptionPanel } from '../../adoption/adoption-panel';
import { later } from '../../later';
import { takeLandWish, watchLandWish } from '../../landing/land-wish';
import { useToldApart } from '../team/session-tell';
import { WorktreesLine } from './worktrees';
import { AddRepository } from './add-repository';
import { NewProject } from './new-project';
import { RecordView } from './record-view';
import {
  archivedText, canStartHistory, lastChange, otherRepositories, repositoryFacts, settleChange, splitByArchive,
  usesToSend, type ProjectState, type RecentProject, type RepositoryState,
} from './projects';

// A sentence the program answered, shown where the person acted: the room (''), one project, or
// one repository of a project.
interface Said {
  where: string;
  text: string;
}

const projectPlace = (project: string) => `project\n${project}`;
const repositoryPlace = (project: string, path: string) => `repository\n${project}\n${path}`;

interface Room {
  // Runs a command that answers the whole list; true when it changed the list.
  change: <N extends ListChange>(where: string, command: N, args: ArgsOf<N>) => Promise<boolean>;
  say: (where: string, text: string) => void;
  // Takes back what was said at `where`: what it answered has changed.
  unsay: (where: string) => void;
  said: Said | null;
  recent: RecentProject[];
  now: number;
}

// The commands that answer the whole project list.
type ListChange = 'project_create' | 'project_archive' | 'project_remove' | 'repository_add' | 'repository_remove' |
  'repository_uses' | 'history_start';

const RoomContext = createContext<Room | null>(null);
const useRoom = () => useContext(RoomContext)!;

function SaidLine(props: { where: string }) {
  const { said } = useRoom();
  if (said === null || said.where !== props.where) return null;
  return <p class="answer-error said-line" role="status" data-testid="projects-said">{said.text}</p>;
}

// Asks the person for a folder with the system's own folder chooser; null when they cancel.
const chooseFolder = (title: string, defaultPath?: string) =>
  call('plugin:dialog|open', { title, directory: true, ...(defaultPath ? { defaultPath } : {}) });

// The Land sheet comes with code of its own (see later.tsx).
const LandSheet = later('Landing', () => import('../../landing/land-sheet').then((m) => m.LandSheet));

type Flow = { flow: 'none' } | { flow: 'start' } | { flow: 'add'; project: string };

// The projects room: every project with the live state of its repositories; creating, putting
// away, bringing back and removing projects; adding repositories (from a folder chosen in the
// system's dialog, or from a typed path or address), taking them out and saying which others each
// one uses; and where a project's records are kept. It reads the list afresh whenever it changes.
export function ProjectsRoom() {
  const list = useCommand('projects_list', 'projects-changed');
  const recent = useCommand('projects_recent', 'projects-changed');
  // An act done by hand is recorded just after the list it changed is told: the latest changes
  // follow the event log as well, or a card could keep the act before it.
  const { refresh: refreshRecent } = recent;
  useEffect(() => listen('events-changed', refreshRecent), [refreshRecent]);
  const [said, setSaid] = useState<Said | null>(null);
  const [flow, setFlow] = useState<Flow>({ flow: 'none' });
  const [showAway, setShowAway] = useState(false);
  // The times of the latest changes are said against the moment they were read.
  const now = useMemo(() => Math.floor(Date.now() / 1000), [recent.value]);
  const { set: setList, sending } = list;

  const room = useMemo<Room>(() => ({
    change: (where, command, args) => {
      setSaid(null);
      const sent = sending();
      return (call as (n: ListChange, a: Record<string, unknown>) => Promise<ProjectsAnswer>)(command, args).then(
        (answer) => {
          const settled = settleChange(answer);
          if (settled.list === null) {
            setSaid({ where, text: settled.refusal });
            return false;
          }
          setList(settled.list, sent);
          return true;
        },
        (e) => {
          setSaid({ where, text: errorText(e) });
          return false;
        },
      );
    },
    say: (where, text) => setSaid({ where, text }),
    unsay: (where) => setSaid((s) => (s !== null && s.where === where ? null : s)),
    said,
    recent: recent.value ?? [],
    now,
  }), [setList, sending, said, recent.value, now]);

  // What was said answered the list's projects and their folders as they were: once those change
  // (a later change here, in a form of its own or in another room), it no longer stands. A branch
  // or a history read again later is not such a change.
  const listText = useMemo(
    () =>
      JSON.stringify(
        list.value?.projects.map((p) => [p.name, p.archived ?? null, p.repositories.map((r) => r.path)]) ?? null,
      ),
    [list.value],
  );
  const saidAgainst = useRef(listText);
  useEffect(() => {
    if (saidAgainst.current === listText) return;
    saidAgainst.current = listText;
    setSaid(null);
  }, [listText]);

  const unreadable = list.error;
  const { open, away } = splitByArchive(list.value?.projects ?? []);
  const problem = unreadable ?? list.value?.problem ?? null;

  return (
    <RoomContext.Provider value={room}>
      <div class="projects-room" aria-busy={!list.loaded} data-testid="projects-room">
        <CreateProject onStart={() => setFlow({ flow: 'start' })} />
        <SaidLine where="" />
        {flow.flow === 'start' && (
          <NewProject onClose={() => setFlow({ flow: 'none' })}
            opener={() => document.querySelector<HTMLElement>('[data-testid=new-project-open]')} />
        )}
        {/* A list that could not be read is named by the banner above every room; only a reading
            that failed outright is said here. */}
        {unreadable !== null && <p class="answer-error" role="status" data-testid="projects-problem">{unreadable}</p>}
        {list.value !== null && problem === null && list.value.projects.length === 0 && (
          <p class="dim empty-note">No projects yet. Name one above, or start one in a folder of its own.</p>
        )}
        <ProjectList projects={open} flow={flow} setFlow={setFlow} testid="projects-list" />
        {away.length > 0 && (
          <div class="away">
            <button class="qbtn away-toggle" aria-expanded={showAway} onClick={() => setShowAway((s) => !s)}
              data-testid="projects-away-toggle">
              {showAway ? '▾' : '▸'} Put away ({away.length})
            </button>
            {showAway && <ProjectList projects={away} flow={flow} setFlow={setFlow} testid="projects-away" />}
          </div>
        )}
        {list.value !== null && (
          <details class="details" data-testid="projects-details">
            <summary>Details</summary>
            <p class="mono dim projects-file">The project list is kept in {list.value.file}</p>
          </details>
        )}
      </div>
    </RoomContext.Provider>
  );
}

function CreateProject(props: { onStart: () => void }) {
  const room = useRoom();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const create = (e: Event) => {
    e.preventDefault();
    setBusy(true);
    room.change('', 'project_create', { name }).then((ok) => {
      if (ok) setName('');
    }).finally(() => {
      setBusy(false);
      // The field gave up the keyboard while it was disabled: it takes it back for the next name.
      returnFocusNextFrame(() => field.current);
    });
  };
  return (
    <form class="projects-bar" onSubmit={create}>
      <input class="field" ref={field} placeholder="A new project's name" aria-label="A new project's name" value={name}
        disabled={busy} data-testid="create-name" onInput={(e) => {
          setName((e.target as HTMLInputElement).value);
          room.unsay('');
        }} />
      <button class="btn btn-primary" type="submit" disabled={busy || !isNative()} data-testid="create-project">
        Create project
      </button>
      <span class="bar-gap" />
      <button class="btn" type="button" onClick={props.onStart} disabled={!isNative()} data-testid="new-project-open">
        New project in a folder…
      </button>
    </form>
  );
}

// The cards of one group of projects. Up and Down move between the projects' names.
function ProjectList(props: { projects: ProjectState[]; flow: Flow; setFlow: (f: Flow) => void; testid: string }) {
  const onKeyDown = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement;
    if ((e.key !== 'ArrowDown' && e.key !== 'ArrowUp') || !target.classList.contains('project-name')) return;
    e.preventDefault();
    const names = Array.from(document.querySelectorAll<HTMLElement>('.projects-room .project-name'));
    const i = names.indexOf(target);
    names[(i + (e.key === 'ArrowDown' ? 1 : names.length - 1)) % names.length]?.focus();
  };
  return (
    <div class="project-list" onKeyDown={onKeyDown} data-testid={props.testid}>
      {props.projects.map((p) => (
        <ProjectCard key={p.name} project={p} adding={props.flow.flow === 'add' && props.flow.project === p.name}
          onAdd={() => props.setFlow({ flow: 'add', project: p.name })} onAddClose={() => props.setFlow({ flow: 'none' })} />
      ))}
    </div>
  );
}

type Open = 'none' | 'records' | 'remove' | 'land';

// The application icon the project's first repository carries, shown only as a picture: the
// program cleans an SVG icon, and a picture runs nothing even when the cleaning misses something.
function ProjectIcon(props: { folder: string }) {
  const icon = useCommand('project_icon', null, { projectPath: props.folder });
  const url = icon.value?.dataUrl;
  if (!url || !url.startsWith('data:image/')) return null;
  return <img class="project-icon" src={url} alt="" width={20} height={20} />;
}

function ProjectCard(props: { project: ProjectState; adding: boolean; onAdd: () => void; onAddClose: () => void }) {
  const room = useRoom();
  const p = props.project;
  const where = projectPlace(p.name);
  const [open, setOpen] = useState<Open>('none');
  // The folder added last from this card, offered as the place of a new agent.
  const [added, setAdded] = useState<string | null>(null);
  const offer = useRef<HTMLButtonElement>(null);
  useEffect(() => offer.current?.focus(), [added]);
  const addedName = p.repositories.find((r) => r.path === added)?.name ?? added;
  const apart = useToldApart();
  const last = lastChange(room.recent, p.name, room.now, (sentence, session) => apart.sentence(sentence, session));

  const addButton = useRef<HTMLButtonElement>(null);
  const removeButton = useRef<HTMLButtonElement>(null);
  const addFromButton = useRef<HTMLButtonElement>(null);
  const landButton = useRef<HTMLButtonElement>(null);
  const recordsButton = useRef<HTMLButtonElement>(null);
  // The palette's "Land {project}'s work…" opens this card's Land sheet.
  useEffect(() => {
    const take = () => { if (takeLandWish(p.name)) setOpen('land'); };
    take();
    return watchLandWish(take);
  }, [p.name]);
  const addFolder = () => {
    chooseFolder(`Add a folder to ${p.name}`)
      // The chooser's own window had the keyboard; a Cancel gives it back to the button.
      .finally(() => returnFocus(addButton.current))
      .then((path) => (path ? room.change(where, 'repository_add', { project: p.name, path }).then((ok) => {
        if (ok) setAdded(path);
        return ok;
      }) : false))
      .catch((e) => room.say(where, errorText(e)));
  };
  const toggle = (what: Open) => setOpen((o) => (o === what ? 'none' : what));

  return (
    <article class={p.archived ? 'card project is-away' : 'card project'} data-project={p.name}>
      <header class="project-head">
        <div class="project-title">
          {p.repositories[0] && <ProjectIcon folder={p.repositories[0].path} />}
          <h2 class="project-name" tabIndex={0}>{p.name}</h2>
          {p.archived && <span class="dim">{archivedText(p.archived, room.now)}</span>}
        </div>
        <div class="project-actions">
          {!p.archived && (
            <>
              <button class="btn" ref={addButton} onClick={addFolder} data-testid="add-folder">Add a folder…</button>
              <button class="qbtn" ref={addFromButton} onClick={props.onAdd}>Add from a path or address…</button>
              {p.repositories.length > 0 && (
                <button class="qbtn" ref={landButton} aria-expanded={open === 'land'} onClick={() => toggle('land')}
                  data-testid="project-land" title="Land the helpers' finished work: what would land and its checks first">
                  Land…
                </button>
              )}
              <button class="qbtn" ref={recordsButton} aria-expanded={open === 'records'} data-testid="project-records"
                onClick={() => toggle('records')}>Records</button>
              <button class="qbtn" onClick={() => room.change(where, 'project_archive', { name: p.name, away: true })}
                data-testid="project-put-away">Put away</button>
            </>
          )}
          {p.archived && (
            <button class="qbtn" onClick={() => room.change(where, 'project_archive', { name: p.name, away: false })}
              data-testid="project-bring-back">Bring back</button>
          )}
          <button class="qbtn" ref={removeButton} aria-expanded={open === 'remove'} onClick={() => toggle('remove')}
            data-testid="project-remove">
            Remove…
          </button>
        </div>
      </header>
      {last && <p class="dim project-last" title="The latest change the event log holds">{last}</p>}
      <SaidLine where={where} />
      {open === 'remove' && (
        <Confirm
          question={`Remove "${p.name}" from your projects? Its room layouts and permission choices are forgotten; its repositories' folders and its records stay on this computer.`}
          yes="Remove project"
          onYes={() => room.change(where, 'project_remove', { name: p.name }).then((ok) => ok && setOpen('none'))}
          onNo={() => setOpen('none')}
          // Once the project is gone with its button, the keyboard goes to the field that names the next.
          opener={() => removeButton.current ?? document.querySelector<HTMLElement>('[data-testid=create-name]')} />
      )}
      {open === 'records' && (
        <RecordsLine project={p.name} onClose={() => setOpen('none')} opener={() => recordsButton.current} />
      )}
      {open === 'land' && (
        <LandSheet scope={{ project: p.name }} onClose={() => setOpen('none')} opener={() => landButton.current} />
      )}
      {props.adding && (
        <AddRepository project={p.name} onClose={props.onAddClose} opener={() => addFromButton.current} onAdded={(arrival) => {
          setAdded(arrival.path);
          props.onAddClose();
        }} />
      )}
      {added && !props.adding && (
        <div class="inline-panel added" data-testid="repository-added" onKeyDown={escapeCloses(() => setAdded(null))}>
          <span>{addedName} is part of {p.name} now.</span>
          <button class="btn btn-primary" ref={offer} data-testid="start-agent-here"
            onClick={() => startAgentIn(p.name, added)}>Start an agent here</button>
          <button class="qbtn" onClick={() => setAdded(null)}>Not now</button>
        </div>
      )}
      {p.repositories.length === 0 ? (
        <p class="dim empty-note">No repositories yet.</p>
      ) : (
        <ul class="repositories" data-testid="repositories">
          {p.repositories.map((r) => <RepositoryRow key={r.path} project={p} repository={r} />)}
        </ul>
      )}
    </article>
  );
}

function RepositoryRow(props: { project: ProjectState; repository: RepositoryState }) {
  const room = useRoom();
  const p = props.project;
  const r = props.repository;
  const where = repositoryPlace(p.name, r.path);
  const [open, setOpen] = useState<'none' | 'uses' | 'remove' | 'record' | 'adopt' | 'land' | 'worktrees'>('none');
  const others = otherRepositories(p, r);
  const usesButton = useRef<HTMLButtonElement>(null);
  const recordButton = useRef<HTMLButtonElement>(null);
  const adoptButton = useRef<HTMLButtonElement>(null);
  const landButton = useRef<HTMLButtonElement>(null);
  const worktreesButton = useRef<HTMLButtonElement>(null);
  // Escape in the row folds the decisions or the adoption panel, and the keyboard is back on its
  // button. (The row's forms and questions take their own Escape first.)
  const fold = (e: KeyboardEvent) => {
    const button = open === 'record' ? recordButton : open === 'adopt' ? adoptButton : null;
    if (!button) return;
    escapeCloses(() => {
      // The button stays in the row while the panel goes, so it takes the keyboard at once.
      button.current?.focus();
      setOpen('none');
    })(e);
  };
  const addBrain = () => {
    setOpen('adopt');
    returnFocusNextFrame(() => adoptButton.current);
  };

  return (
    <li class="repository" data-repository={r.path} onKeyDown={fold}>
      <div class="repository-main">
        <div class="repository-line">
          <span class="repository-name">{r.name}</span>
          {repositoryFacts(r).map((f, i) => (
            <span key={i} class={`fact fact-${f.tone}`} title={f.title} data-fact>{f.text}</span>
          ))}
        </div>
        <div class="repository-line">
          <span class="mono dim repository-path">{r.path}</span>
          {r.uses.length > 0 && <span class="dim">uses {r.uses.join(', ')}</span>}
        </div>
      </div>
      <div class="repository-actions">
        {canStartHistory(r) && (
          <button class="qbtn" title="Begin a local git history with no remote, never pushed"
            onClick={() => room.change(where, 'history_start', { path: r.path })}>Start a private history</button>
        )}
        {others.length > 0 && (
          <button class="qbtn" ref={usesButton} aria-expanded={open === 'uses'}
            onClick={() => setOpen(open === 'uses' ? 'none' : 'uses')}>
            Uses…
          </button>
        )}
        <button class="qbtn" data-testid="repository-checks" title="Run the checks this repository declares in its package.json"
          onClick={() => {
            room.say(where, `Running ${r.name}'s checks…`);
            call('checks_run', { project: p.name, repository: r.path }).then(
              (c) => room.say(where, `${c.passed ? 'Passed' : 'Did not pass'}: ${c.script}. ${c.output.trim().split('\n').slice(-3).join(' ')}`),
              (e) => room.say(where, errorText(e)));
          }}>Checks</button>
        {(!r.hasBrain || open === 'adopt') && r.present && (
          <button class="qbtn" ref={adoptButton} aria-expanded={open === 'adopt'}
            onClick={() => setOpen(open === 'adopt' ? 'none' : 'adopt')}
            data-testid="repository-adopt" title="Adopt the Morvik kit here: look first, nothing is written before you start">
            Add a brain
          </button>
        )}
        {r.present && r.history !== 'none' && (
          <button class="qbtn" ref={landButton} aria-expanded={open === 'land'}
            onClick={() => setOpen(open === 'land' ? 'none' : 'land')} data-testid="repository-land"
            title="Land the helpers' finished work in this repository: what would land and its checks first">Land…</button>
        )}
        {r.present && r.history !== 'none' && (
          <button class="qbtn" ref={worktreesButton} aria-expanded={open === 'worktrees'} data-testid="repository-worktrees"
            onClick={() => setOpen(open === 'worktrees' ? 'none' : 'worktrees')}
            title="The checkouts git keeps of this repository: yours, and the helpers' worktrees">Worktrees</button>
        )}
        <button class="qbtn" ref={recordButton} aria-expanded={open === 'record'}
          onClick={() => setOpen(open === 'record' ? 'none' : 'record')}
          data-testid="repository-record" title="The decisions recorded in this repository's brain">Decisions</button>
        <button class="qbtn" aria-expanded={open === 'remove'} onClick={() => setOpen(open === 'remove' ? 'none' : 'remove')}
          data-testid="repository-remove">Take out…</button>
      </div>
      <div class="repository-below">
        <SaidLine where={where} />
        {open === 'record' && (
          <RecordView path={r.path} onAddBrain={r.present ? addBrain : undefined} unconnected={r.agentsUnconnected} />
        )}
        {open === 'land' && (
          <LandSheet scope={{ project: p.name, repository: r.path }} onClose={() => setOpen('none')}
            opener={() => landButton.current} />
        )}
        {open === 'worktrees' && (
          <WorktreesLine path={r.path} onClose={() => setOpen('none')} opener={() => worktreesButton.current} />
        )}
        {open === 'adopt' && (
          <AdoptionPanel path={r.path} onClose={() => { adoptButton.current?.focus(); setOpen('none'); }} />
        )}
        {open === 'uses' && (
          <UsesForm project={p} repository={r} onClose={() => setOpen('none')} opener={() => usesButton.current} />
        )}
        {open === 'remove' && (
          <Confirm
            question={`Take ${r.name} out of "${p.name}"? The folder, its history and its worktrees stay as they are.`}
            yes="Take it out"
            onYes={() => room.change(where, 'repository_remove', { project: p.name, path: r.path })}
            onNo={() => setOpen('none')} />
        )}
      </div>
    </li>
  );
}

// Which other repositories of the project this one uses: its agents are told about them.
function UsesForm(props: {
  project: ProjectState; repository: RepositoryState; onClose: () => void; opener: () => HTMLElement | null;
}) {
  const room = useRoom();
  const { project: p, repository: r } = props;
  const [ticked, setTicked] = useState(() => new Set(r.uses));
  const sheet = useSheet<HTMLInputElement>(props.onClose, { opener: props.opener });
  const flip = (name: string) => setTicked((t) => {
    const next = new Set(t);
    if (!next.delete(name)) next.add(name);
    return next;
  });
  const save = (e: Event) => {
    e.preventDefault();
    room.change(repositoryPlace(p.name, r.path), 'repository_uses',
      { project: p.name, path: r.path, uses: usesToSend(p, r, ticked) })
      .then((ok) => ok && props.onClose());
  };
  return (
    <form class="inline-panel" onSubmit={save} onKeyDown={sheet.onKeyDown} data-testid="uses-form">
      <span class="dim">{r.name} uses</span>
      {otherRepositories(p, r).map((name, i) => (
        <label key={name} class="check">
          <input type="checkbox" checked={ticked.has(name)} onChange={() => flip(name)} ref={i === 0 ? sheet.first : undefined} />
          {' '}{name}
        </label>
      ))}
      <button class="btn" type="submit">Save</button>
      <button class="qbtn" type="button" onClick={props.onClose}>Cancel</button>
    </form>
  );
}

// Where the project's records are kept, and choosing another folder or going back to the default.
function RecordsLine(props: { project: string; onClose: () => void; opener: () => HTMLElement | null }) {
  useFocusReturn(props.opener);
  const [location, setLocation] = useState<RecordsLocation | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const chooser = useRef<HTMLButtonElement>(null);
  useEffect(() => chooser.current?.focus(), [location !== null]);
  useEffect(() => {
    call('project_records', { name: props.project }).then(setLocation, (e) => setFailure(errorText(e)));
  }, [props.project]);

  const set = (folder: string | null) => {
    setFailure(null);
    call('project_records_set', { name: props.project, folder }).then(setLocation, (e) => setFailure(errorText(e)));
  };
  const choose = () => {
    chooseFolder(`Keep the records of ${props.project} in…`, location?.folder)
      .then((folder) => folder && set(folder))
      .catch((e) => setFailure(errorText(e)));
  };

  return (
    <div class="inline-panel" onKeyDown={escapeCloses(props.onClose)} data-testid="records">
      <span class="dim">Records are kept in</span>
      {location ? (
        <>
          <span class="mono records-folder">{location.folder}</span>
          <span class="dim">{location.chosen ? '(chosen)' : '(the default folder)'}</span>
          <button class="btn" onClick={choose} ref={chooser}>Choose a folder…</button>
          {location.chosen && <button class="qbtn" onClick={() => set(null)}>Use the default folder</button>}
        </>
      ) : failure === null && <span class="dim">…</span>}
      <button class="qbtn" data-testid="records-close" onClick={props.onClose}>Close</button>
      {failure && <p class="answer-error said-line" role="status">{failure}</p>}
    </div>
  );
}

// A question before a change that cannot simply be undone; the safe answer has the focus.
function Confirm(props: {
  question: string; yes: string; onYes: () => void; onNo: () => void; opener?: () => HTMLElement | null;
}) {
  const sheet = useSheet<HTMLButtonElement>(props.onNo, { opener: props.opener });
  return (
    <div class="confirm" role="alertdialog" aria-label={props.question} onKeyDown={sheet.onKeyDown} data-testid="confirm">
      <p>{props.question}</p>
      <button class="btn btn-danger" onClick={props.onYes} data-testid="confirm-yes">{props.yes}</button>
      <button class="btn" ref={sheet.first} onClick={props.onNo}>Keep it</button>
    </div>
  );
}
