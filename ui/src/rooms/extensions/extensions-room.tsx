import { useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { call } from '../../commands';
import { handKeyboardTo } from '../../focus';
import { useCommand } from '../../store';
import {
  type AffectedSession, type AgentAdapter, type Catalogue, type CatalogueCard, type ExtensionEntry, type KeptInstall, type StoreOffer,
  canOffer, cardLine, checkClass, libraryLine, offerSource, programLine, restartAllText, skillsByRepository, waitingLine,
} from './extensions';

// What the last control answered: its sentence as the program wrote it, or its refusal.
interface Said { text: string; refused: boolean }

// A restart held back until the person confirms it: the sessions it would cut short. No id: every
// extension is to be restarted.
interface CostWarning { id: string | null; name: string; sessions: AffectedSession[] }

// The Extensions room: the installed extensions with their program's state, on and off, roll back
// and remove, each restarted or all of them; the changes that wait for a restart; the store with the library's switch, its
// catalogue and an offer to approve or decline. A control that waits says so until its answer.
export function ExtensionsRoom() {
  const list = useCommand('extensions_list', 'extensions-changed', {});
  const library = useCommand('store_state', 'extensions-changed');
  const updates = useCommand('store_updates', 'store-updates');
  const autoUpdate = useCommand('store_auto_update', null);
  const autoReport = useCommand('store_auto_update_report', 'store-updates');
  const [busy, setBusy] = useState<string | null>(null);
  const [said, setSaid] = useState<Said | null>(null);
  const [catalogue, setCatalogue] = useState<Catalogue | null>(null);
  const [offer, setOffer] = useState<StoreOffer | null>(null);
  const [warning, setWarning] = useState<CostWarning | null>(null);
  const [closing, setClosing] = useState(false);
  const [packPath, setPackPath] = useState('');

  // Every control waits while one works, the one pressed too: once the answer is in, the keyboard
  // goes back to it (or, when the answer took it away, to the room's place in the rail).
  const act = <T,>(label: string, asked: Promise<T>, done?: (answer: T) => void) => {
    const pressed = document.activeElement;
    setBusy(label);
    setSaid(null);
    asked.then((answer) => {
      if (typeof answer === 'string') setSaid({ text: answer, refused: false });
      else if (answer && typeof answer === 'object' && 'says' in answer)
        setSaid({ text: String((answer as { says: unknown }).says), refused: false });
      done?.(answer);
    }, (e) => setSaid({ text: errorText(e), refused: true }))
      .finally(() => {
        setBusy(null);
        list.refresh();
        library.refresh();
        if (pressed !== document.body) handKeyboardTo(() => pressed, pressed);
      });
  };

  // Restarts one extension, or every one (each after the other), and says what each restart did.
  const restartNow = (id: string | null) => {
    if (id !== null) {
      act(`restart ${id}`, call('store_restart_extension', { id }));
      return;
    }
    const installed = list.value ?? [];
    act('restart-all', call('store_restart_extensions'), (report) => setSaid({ text: restartAllText(report, installed), refused: false }));
  };
  // A restart first asks which sessions use the tools of the extension (or of any, for all of them);
  // when some do, the person is warned and restarts only once they confirm.
  const restart = (id: string | null, name: string) => {
    const label = id === null ? 'restart-all' : `restart ${id}`;
    setBusy(label);
    setSaid(null);
    setWarning(null);
    call('store_restart_cost', { id }).then((sessions) => {
      if (sessions.length === 0) restartNow(id);
      else {
        setWarning({ id, name, sessions });
        setBusy(null);
      }
    }, (e) => {
      setSaid({ text: errorText(e), refused: true });
      setBusy(null);
    });
  };

  // A pack from this computer, by its typed path or one the chooser gives, becomes an install card.
  const offerPack = (path: string) => {
    if (!path.trim()) return;
    act('offer-pack', call('extensions_offer', { path }), (card) => {
      setSaid({ text: `${card.question} It waits for you in the inbox (from this computer, unsigned).`, refused: false });
      setPackPath('');
    });
  };
  const choosePack = (directory: boolean) => {
    call('plugin:dialog|open', { title: directory ? 'Choose the pack\'s folder' : 'Choose a .tar, .tar.gz or .tgz of a pack', directory })
      .then((chosen) => { if (chosen) { setPackPath(chosen); offerPack(chosen); } },
        (e) => setSaid({ text: errorText(e), refused: true }));
  };

  const entries = list.value ?? [];
  const state = library.value;
  const kept = new Map((state?.kept ?? []).map((k) => [k.id, k]));
  const waiting = new Set(updates.value?.ids ?? []);

  return (
    <div class="extensions-room" data-testid="extensions-room">
      {said && (
        <p class={said.refused ? 'answer-error' : 'answer-note'} role="status" data-testid="extensions-said">{said.text}</p>
      )}
      {warning && (
        <div class="card" role="alert" data-testid="restart-warning" data-extension={warning.id}>
          <p>Restarting {warning.name} cuts short what these sessions are doing with {warning.id === null ? 'their' : 'its'} tools:</p>
          <ul class="plain-list">
            {warning.sessions.map((s) => (
              <li key={s.session} data-session={s.session}>{s.label}: {s.tools.join(', ')}</li>
            ))}
          </ul>
          <button class="btn btn-danger" data-action="restart-anyway" disabled={busy !== null}
            onClick={() => {
              setWarning(null);
              restartNow(warning.id);
            }}>{`Restart ${warning.name} anyway`}</button>
          <button class="btn" data-action="restart-not-now" disabled={busy !== null}
            onClick={() => setWarning(null)}>Not now</button>
        </div>
      )}
      <div class="card" data-testid="extensions-installed">
        <div class="card-head">
          <h2 class="card-title">Installed</h2>
          {entries.length > 0 && (
            <button class="btn" data-action="restart-all" disabled={busy !== null}
              onClick={() => restart(null, 'every extension')}>
              {busy === 'restart-all' ? 'Restarting…' : 'Restart every extension'}
            </button>
          )}
        </div>
        {list.error && <p class="answer-error">{list.error}</p>}
        {entries.length === 0 ? (
          <p class="dim" data-testid="extensions-none">No extension is installed.</p>
        ) : (
          <ul class="plain-list">
            {entries.map((e) => (
              <InstalledRow key={e.manifest.id} entry={e} kept={kept.get(e.manifest.id)} busy={busy}
                update={waiting.has(e.manifest.id)} act={act} restart={restart} />
            ))}
          </ul>
        )}
        {(state?.pending.length ?? 0) > 0 && (
          <>
            <h3 class="card-subtitle">Waiting for a restart</h3>
            <ul class="plain-list" data-testid="extensions-waiting">
              {state!.pending.map((c) => (
                <li key={c.id} data-waiting={c.id} class="extension-row">
                  <span class="extension-text">{waitingLine(c)}</span>
                  <button class="btn" data-action="restart-waiting" disabled={busy !== null}
                    onClick={() => restart(c.id, c.name)}>
                    {busy === `restart ${c.id}` ? 'Restarting…' : `Restart ${c.name}`}
                  </button>
                </li>
              ))}
            </ul>
            {state!.pending.some((c) => c.heldBy.some((h) => h.ide)) && (
              <div class="choice-row" data-testid="restart-ide">
                {closing ? (
                  <>
                    <span class="dim">Morvik closes and opens again, and applies what waits on it as it opens.</span>
                    <button class="btn btn-danger" data-action="restart-ide-confirm" disabled={busy !== null}
                      onClick={() => act('restart-ide', call('store_restart_ide'), () => setClosing(false))}>
                      {busy === 'restart-ide' ? 'Restarting…' : 'Restart Morvik now'}
                    </button>
                    <button class="btn" data-action="restart-ide-keep" disabled={busy !== null}
                      onClick={() => setClosing(false)}>Not now</button>
                  </>
                ) : (
                  <button class="btn" data-action="restart-ide" disabled={busy !== null}
                    onClick={() => setClosing(true)}>Restart Morvik…</button>
                )}
              </div>
            )}
          </>
        )}
      </div>
      <div class="card" data-testid="offer-pack">
        <div class="card-head"><h2 class="card-title">Offer a pack…</h2></div>
        <form class="choice-row" onSubmit={(e) => { e.preventDefault(); offerPack(packPath); }}>
          <input class="input mono" data-testid="pack-path" placeholder="A pack's folder, or a .tar, .tar.gz or .tgz of it"
            aria-label="The pack's path" value={packPath} onInput={(e) => setPackPath((e.target as HTMLInputElement).value)} />
          <button class="btn btn-primary" type="submit" data-action="offer-pack" disabled={busy !== null || !packPath.trim()}>
            {busy === 'offer-pack' ? 'Reading the pack…' : 'Offer'}
          </button>
          <button class="btn" type="button" data-action="choose-pack-folder" disabled={busy !== null}
            onClick={() => choosePack(true)}>Choose a folder…</button>
          <button class="btn" type="button" data-action="choose-pack-file" disabled={busy !== null}
            onClick={() => choosePack(false)}>Choose a file…</button>
        </form>
      </div>
      <div class="card" data-testid="extensions-store">
        <div class="card-head">
          <h2 class="card-title">The store</h2>
          {state && state.host !== '' && (
            <button class="btn" data-action="library-switch" disabled={busy !== null}
              onClick={() => act('library-switch', call('store_set_online', { on: !state.online }))}>
              {busy === 'library-switch' ? 'Working…' : state.online ? 'Turn the library off' : 'Turn the library on'}
            </button>
          )}
          <button class="btn" data-action="check-library" disabled={busy !== null}
            onClick={() => act('check-library', call('store_catalogue'), (c) => {
              // The check's sentence is said once, under the library's line, as what it is.
              setCatalogue(c);
              setSaid(null);
            })}>
            {busy === 'check-library' ? 'Checking…' : 'Check the library'}
          </button>
        </div>
        {library.error ? <p class="answer-error" data-testid="library-state">{library.error}</p>
          : state && <p class="dim" data-testid="library-state">{libraryLine(state)}</p>}
        <div class="extension-row" data-testid="auto-update" data-on={autoUpdate.value?.on ? 'true' : 'false'}>
          <span class="extension-text dim">
            {autoUpdate.value?.on
              ? 'Updates that ask for nothing more apply themselves as Morvik opens.'
              : 'Each update waits for you.'}
          </span>
          <button class="btn" data-action="auto-update-switch" disabled={busy !== null || !autoUpdate.value}
            onClick={() => act('auto-update', call('store_set_auto_update', { on: !autoUpdate.value?.on }),
              (setting) => autoUpdate.set(setting))}>
            {busy === 'auto-update' ? 'Working…' : autoUpdate.value?.on ? 'Stop updating by themselves' : 'Let them update themselves'}
          </button>
        </div>
        {autoReport.value && (
          <div class="dim" data-testid="auto-update-report">
            <p>{autoReport.value.says}</p>
            {autoReport.value.applied.map((t) => <div key={t} data-applied>{t}</div>)}
            {autoReport.value.waiting.map((t) => <div key={t} data-waiting-update>{t}</div>)}
          </div>
        )}
        {catalogue && (
          <>
            <p class={checkClass(catalogue.verification)} data-testid="catalogue-says" role="status"
              data-verification={catalogue.verification}>{catalogue.says}</p>
            {catalogue.cards.length > 0 && (
              <ul class="plain-list" data-testid="catalogue">
                {catalogue.cards.map((c) => (
                  <CatalogueRow key={c.id} card={c} busy={busy}
                    see={() => act(`offer ${c.id}`, call('store_offer', { id: c.id }), (o) => setOffer(o))} />
                ))}
              </ul>
            )}
          </>
        )}
        {offer && (
          <OfferView offer={offer} busy={busy}
            approve={() => act('approve', call('store_approve', { contentHash: offer.contentHash }), () => setOffer(null))}
            decline={() => act('decline', call('store_decline', { contentHash: offer.contentHash }), () => {
              setOffer(null);
              setSaid({ text: `${offer.manifest.name} ${offer.manifest.version} was declined; nothing was installed.`, refused: false });
            })} />
        )}
      </div>
    </div>
  );
}

type Act = <T>(label: string, asked: Promise<T>, done?: (answer: T) => void) => void;
type Restart = (id: string, name: string) => void;

function InstalledRow(props: {
  entry: ExtensionEntry; kept?: KeptInstall; busy: string | null; update: boolean; act: Act; restart: Restart;
}) {
  const { entry, kept, busy, act } = props;
  const id = entry.manifest.id;
  const [removing, setRemoving] = useState(false);
  const on = entry.choices.enabled;
  const working = (label: string) => busy === `${label} ${id}`;
  return (
    <li data-extension={id} data-enabled={on ? 'true' : 'false'} class="extension-row">
      <div class="extension-text">
        <strong>{entry.manifest.name}</strong>
        <span class="mono dim"> {entry.manifest.version} · {id}</span>
        {props.update && <span class="chip" data-testid="update-waiting"> an update is offered</span>}
        <div class="dim" data-testid="program-state"
          data-state={entry.program?.state ?? 'none'}>{programLine(entry)}</div>
        {kept?.withdrawn && <div class="answer-error">Withdrawn: {kept.withdrawn}</div>}
        {kept?.revoked && <div class="answer-error">The library revoked what this version was signed with.</div>}
        {entry.waits.map((w) => <div key={w} class="dim" data-testid="extension-waits">{w}</div>)}
        {(entry.manifest.contributes?.agents ?? []).map((agent) => (
          <AgentStart key={agent.id} id={id} agent={agent} busy={busy} act={act} />
        ))}
        {(entry.manifest.contributes?.skills ?? []).length > 0 && <SkillsControls entry={entry} busy={busy} act={act} />}
      </div>
      <div class="extension-controls">
        <button class="btn" data-action="restart" disabled={busy !== null}
          onClick={() => props.restart(id, entry.manifest.name)}>
          {working('restart') ? 'Restarting…' : 'Restart'}
        </button>
        <button class="btn" data-action="toggle" disabled={busy !== null}
          onClick={() => act(`toggle ${id}`, call('extensions_set_enabled', { id, enabled: !on }))}>
          {working('toggle') ? 'Working…' : on ? 'Turn off' : 'Turn on'}
        </button>
        {kept?.previous && (
          <button class="btn" data-action="roll-back" disabled={busy !== null}
            onClick={() => act(`roll-back ${id}`, call('store_roll_back', { id }))}>
            {working('roll-back') ? 'Working…' : `Roll back to ${kept.previous}`}
          </button>
        )}
        {removing ? (
          <>
            <button class="btn btn-danger" data-action="remove-confirm" disabled={busy !== null}
              onClick={() => act(`remove ${id}`, call('extensions_remove', { id }), () => setRemoving(false))}>
              {working('remove') ? 'Removing…' : `Remove ${entry.manifest.name}`}
            </button>
            <button class="btn" data-action="remove-keep" disabled={busy !== null} onClick={() => setRemoving(false)}>Keep it</button>
          </>
        ) : (
          <button class="btn" data-action="remove" disabled={busy !== null} onClick={() => setRemoving(true)}>Remove…</button>
        )}
      </div>
    </li>
  );
}

// The repositories the extension's skills were copied into, each with a control to take them out,
// and one to copy them into a repository named by its folder.
function SkillsControls(props: { entry: ExtensionEntry; busy: string | null; act: Act }) {
  const { entry, busy, act } = props;
  const id = entry.manifest.id;
  const [repository, setRepository] = useState('');
  const skills = (entry.manifest.contributes?.skills ?? []).map((s) => s.id);
  return (
    <div data-testid="extension-skills">
      <div class="dim">Skills: {skills.join(', ')}</div>
      {skillsByRepository(entry.enrolled).map((r) => (
        <div key={r.repository} class="choice-row" data-skills-in={r.repository}>
          <span class="mono dim">{r.repository}: {r.skills.join(', ')}</span>
          <button class="btn" data-action="take-out-skills" disabled={busy !== null}
            onClick={() => act(`take-out ${id} ${r.repository}`, call('extensions_take_out_skills', { id, repository: r.repository }))}>
            {busy === `take-out ${id} ${r.repository}` ? 'Taking out…' : 'Take them out'}
          </button>
        </div>
      ))}
      <form class="choice-row"
        onSubmit={(e) => {
          e.preventDefault();
          act(`add-skills ${id}`, call('extensions_add_skills', { id, repository }), () => setRepository(''));
        }}>
        <input class="input mono" data-testid="skills-repository" aria-label={`The repository to add ${entry.manifest.name}'s skills to`}
          placeholder="Add its skills to the repository at…" value={repository}
          onInput={(e) => setRepository((e.target as HTMLInputElement).value)} />
        <button class="btn" type="submit" data-action="add-skills" disabled={busy !== null || !repository.trim()}>
          {busy === `add-skills ${id}` ? 'Copying…' : 'Add its skills'}
        </button>
      </form>
    </div>
  );
}

// Starts one of the extension's agents in a repository of the person's, named by its folder.
function AgentStart(props: { id: string; agent: AgentAdapter; busy: string | null; act: Act }) {
  const { id, agent, busy, act } = props;
  const [repository, setRepository] = useState('');
  const label = `agent ${id} ${agent.id}`;
  return (
    <form class="choice-row" data-agent={agent.id}
      onSubmit={(e) => {
        e.preventDefault();
        act(label, call('extensions_start_agent', { id, agent: agent.id, repository })
          .then((session) => `${session.label} started.`));
      }}>
      <input class="input mono" data-testid="agent-repository" aria-label={`The repository to start ${agent.name} in`}
        placeholder={`Start ${agent.name} in the repository at…`} value={repository}
        onInput={(e) => setRepository((e.target as HTMLInputElement).value)} />
      <button class="btn" type="submit" data-action="start-agent" disabled={busy !== null || !repository.trim()}>
        {busy === label ? 'Starting…' : `Start ${agent.name}`}
      </button>
    </form>
  );
}

function CatalogueRow(props: { card: CatalogueCard; busy: string | null; see: () => void }) {
  const { card, busy } = props;
  return (
    <li data-card={card.id} data-state={card.state} data-verification={card.verification} class="extension-row">
      <div class="extension-text">
        <strong>{card.name}</strong>
        <span class="dim"> by {card.publisher} · {cardLine(card)}</span>
        {card.description && <div class="dim">{card.description}</div>}
        {card.asks.length > 0 && <div class="dim">Asks: {card.asks.join(', ')}</div>}
        {card.asksMore.length > 0 && <div class="answer-error">Asks more than the installed version: {card.asksMore.join(', ')}</div>}
        {card.recommended && <div class="answer-note">Recommended: {card.recommended}</div>}
        {card.why && card.state !== 'withdrawn' && card.state !== 'unavailable' && <div class="dim">{card.why}</div>}
      </div>
      {canOffer(card) && (
        <div class="extension-controls">
          <button class="btn" data-action="see-offer" disabled={busy !== null} onClick={props.see}>
            {busy === `offer ${card.id}` ? 'Asking the library…' : card.state === 'update' ? 'See the update' : 'See the offer'}
          </button>
        </div>
      )}
    </li>
  );
}

function OfferView(props: { offer: StoreOffer; busy: string | null; approve: () => void; decline: () => void }) {
  const { offer, busy } = props;
  return (
    <div class="offer" data-testid="store-offer" data-offer={offer.manifest.id}>
      <h3 class="card-subtitle">
        {offer.manifest.name} {offer.manifest.version}
        {offer.replaces && <span class="dim"> in place of {offer.replaces}</span>}
      </h3>
      <p class="dim" data-testid="offer-source">{offerSource(offer)}</p>
      {offer.fromLibrary?.withdrawn && <p class="answer-error">{offer.fromLibrary.withdrawn}</p>}
      {offer.permissions.length === 0 ? (
        <p class="dim" data-testid="offer-asks-none">It asks for no permission.</p>
      ) : (
        <ul class="plain-list" data-testid="offer-permissions">
          {offer.permissions.map((p) => <li key={p.permission}><strong>{p.permission}</strong> <span class="dim">{p.why}</span></li>)}
        </ul>
      )}
      {offer.changed.length > 0 && (
        <ul class="plain-list" data-testid="offer-changed">{offer.changed.map((c) => <li key={c}>{c}</li>)}</ul>
      )}
      {offer.signals.length > 0 && (
        <ul class="plain-list" data-testid="offer-signals">
          {offer.signals.map((s) => <li key={s.code + s.path} data-severity={s.severity}>{s.message}</li>)}
        </ul>
      )}
      <div class="choice-row">
        <button class="btn btn-primary" data-action="approve" disabled={busy !== null} onClick={props.approve}>
          {busy === 'approve' ? 'Installing…' : 'Approve'}
        </button>
        <button class="btn" data-action="decline" disabled={busy !== null} onClick={props.decline}>
          {busy === 'decline' ? 'Working…' : 'Decline'}
        </button>
      </div>
    </div>
  );
}
