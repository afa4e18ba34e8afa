import { useRef, useState } from 'preact/hooks';
import { channel, errorText } from './bridge';
import { type MachineEntry, call } from './commands';
import { showSession } from './navigation';
import { useCommand } from './store';

// Settings' machines: places on other computers reached with your own SSH client, each a machine
// and a folder there. The address is read as it is typed (what the program makes of it, or why it
// will not take it); each machine can be asked whether it answers (nothing signs in), copied into a
// project, or opened in a terminal.
export function MachinesCard() {
  const machines = useCommand('elsewhere_list', null);
  const projects = useCommand('projects_list', 'projects-changed');
  const projectNames = (projects.value?.projects ?? []).map((p) => p.name);
  const [typed, setTyped] = useState('');
  const [project, setProject] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [reach, setReach] = useState<Record<string, string>>({});
  const [reading, setReading] = useState<{ entry: MachineEntry | null; refusal: string | null } | null>(null);
  // Only the reading of what is typed now is shown, however late an earlier one comes.
  const typing = useRef(0);
  // What is typed now is read afresh; an earlier refusal of Add is about what was typed before.
  const type = (text: string) => {
    setTyped(text);
    setProblem(null);
    const asked = ++typing.current;
    if (text.trim() === '') {
      setReading(null);
      return;
    }
    call('elsewhere_read', { input: text }).then(
      (entry) => asked === typing.current && setReading({ entry, refusal: null }),
      (e) => asked === typing.current && setReading({ entry: null, refusal: errorText(e) }));
  };

  const change = (p: Promise<MachineEntry[]>) =>
    p.then((list) => { machines.set(list); setProblem(null); return true; },
      (e) => { setProblem(errorText(e)); return false; });
  const add = (e: Event) => {
    e.preventDefault();
    void change(call('elsewhere_add', { address: typed, project: project.trim() === '' ? null : project }))
      .then((ok) => { if (ok) { type(''); setProject(''); } });
  };
  const check = (id: string) => {
    setReach((r) => ({ ...r, [id]: 'Checking…' }));
    call('machine_reachable', { machineId: id }).then(
      (a) => setReach((r) => ({ ...r, [id]: a.reachable ? 'Answers' : 'Does not answer' })),
      (e) => setReach((r) => ({ ...r, [id]: errorText(e) })));
  };

  const say = (id: string, text: string) => setReach((r) => ({ ...r, [id]: text }));
  const bringCopy = (m: MachineEntry, into: string) => {
    if (!m.id) return;
    const id = m.id;
    say(id, `Bringing a copy into ${into}…`);
    call('elsewhere_clone', { id, project: into }).then(
      (a) => { projects.set(a.projects); say(id, `Copied into ${into}: ${a.arrival.path}`); },
      (e) => say(id, errorText(e)));
  };
  // The terminal's start channel is only there to be named: the Team room's pane attaches to the
  // session and gets everything again from the kept output.
  const openTerminal = async (id: string) => {
    say(id, 'Opening a terminal…');
    const events = channel(() => {});
    try {
      const session = await call('elsewhere_terminal', { id, cols: 120, rows: 36, onEvent: events });
      say(id, '');
      showSession(session.id);
    } catch (e) {
      say(id, errorText(e));
    } finally {
      events?.close();
    }
  };

  return (
    <div class="card" data-testid="machines-settings">
      <div class="card-head"><h2 class="card-title">Machines</h2></div>
      {machines.error && <p class="problem" role="alert">{machines.error}</p>}
      {machines.value && machines.value.length === 0 && <p class="dim empty-note">No machines yet.</p>}
      <ul class="machines-list">
        {(machines.value ?? []).map((m) => (
          <li key={m.id} class="machine-row" data-machine={m.id}>
            <span class="machine-name">{m.name}</span>
            <code class="machine-address">{m.address}</code>
            {m.project && <span class="dim">{m.project}</span>}
            <span class="machine-reach" role="status">{m.id ? reach[m.id] ?? '' : ''}</span>
            <button type="button" onClick={() => m.id && check(m.id)}>Check</button>
            <button type="button" onClick={() => m.id && void openTerminal(m.id)}>Open a terminal</button>
            <CopyInto machine={m} projects={projectNames} onBring={(into) => bringCopy(m, into)} />
            <button type="button" onClick={() => m.id && void change(call('elsewhere_remove', { id: m.id }))}>Remove</button>
          </li>
        ))}
      </ul>
      <form class="machine-add" onSubmit={add}>
        <label>Where the code is
          <input name="address" value={typed} placeholder="user@host:/path" onInput={(e) => type(e.currentTarget.value)} />
        </label>
        <label>For project (optional)
          <input name="project" value={project} onInput={(e) => setProject(e.currentTarget.value)} />
        </label>
        <button type="submit">Add</button>
      </form>
      {reading?.entry && <p class="dim" role="status" data-testid="address-reading">{addressReading(reading.entry)}</p>}
      {reading?.refusal && reading.refusal !== problem && (
        <p class="answer-error" role="status" data-testid="address-refusal">{reading.refusal}</p>
      )}
      {problem && <p class="problem" role="alert">{problem}</p>}
    </div>
  );
}

// Brings a git copy of the machine's folder into one of the projects: the machine's own project
// first when it names one.
function CopyInto(props: { machine: MachineEntry; projects: string[]; onBring: (project: string) => void }) {
  const first = props.machine.project && props.projects.includes(props.machine.project)
    ? props.machine.project : props.projects[0] ?? '';
  const [picked, setPicked] = useState<string | null>(null);
  const into = picked !== null && props.projects.includes(picked) ? picked : first;
  if (props.projects.length === 0) return null;
  return (
    <span class="machine-copy">
      <select name="copy-into" aria-label="Project to copy into" value={into}
        onChange={(e) => setPicked(e.currentTarget.value)}>
        {props.projects.map((p) => <option key={p} value={p}>{p}</option>)}
      </select>
      <button type="button" onClick={() => into !== '' && props.onBring(into)}>Bring a copy</button>
    </span>
  );
}

// What the program makes of a typed address: the name it lists it by, the folder on which machine
// (and as whom), and the address it keeps.
export function addressReading(m: MachineEntry): string {
  return `“${m.name}”: ${m.path} on ${m.host}${m.user ? ` as ${m.user}` : ''}, kept as ${m.address}.`;
}
