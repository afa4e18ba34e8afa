import { useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type MachineEntry, call } from './commands';
import { useCommand } from './store';

// Settings' machines: places on other computers reached with your own SSH client, each a machine
// and a folder there. The address is checked as it is typed; each machine can be asked whether it
// answers (nothing signs in).
export function MachinesCard() {
  const machines = useCommand('elsewhere_list', null);
  const [typed, setTyped] = useState('');
  const [project, setProject] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [reach, setReach] = useState<Record<string, string>>({});

  const change = (p: Promise<MachineEntry[]>) =>
    p.then((list) => { machines.set(list); setProblem(null); return true; },
      (e) => { setProblem(errorText(e)); return false; });
  const add = (e: Event) => {
    e.preventDefault();
    void change(call('elsewhere_add', { address: typed, project: project.trim() === '' ? null : project }))
      .then((ok) => { if (ok) { setTyped(''); setProject(''); } });
  };
  const check = (id: string) => {
    setReach((r) => ({ ...r, [id]: 'Checking…' }));
    call('machine_reachable', { machineId: id }).then(
      (a) => setReach((r) => ({ ...r, [id]: a.reachable ? 'Answers' : 'Does not answer' })),
      (e) => setReach((r) => ({ ...r, [id]: errorText(e) })));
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
            <button type="button" onClick={() => m.id && void change(call('elsewhere_remove', { id: m.id }))}>Remove</button>
          </li>
        ))}
      </ul>
      <form class="machine-add" onSubmit={add}>
        <label>Where the code is
          <input name="address" value={typed} placeholder="user@host:/path" onInput={(e) => setTyped(e.currentTarget.value)} />
        </label>
        <label>For project (optional)
          <input name="project" value={project} onInput={(e) => setProject(e.currentTarget.value)} />
        </label>
        <button type="submit">Add</button>
      </form>
      {problem && <p class="problem" role="alert">{problem}</p>}
    </div>
  );
}
