import type { ComponentChildren, RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type Person, call } from './commands';
import { escapeCloses, returnFocus, useFocusReturn } from './focus';
import { useCommand } from './store';

// The person's name and standing as one small form: the first-run ask and Settings both use it, and
// both show what the other saved, since they read the same store.
function PersonForm(props: {
  person: Person; saveLabel: string; onSaved?: (p: Person) => void; nameRef?: RefObject<HTMLInputElement>;
  children?: ComponentChildren;
}) {
  const person = useCommand('person_get', null);
  const [name, setName] = useState(props.person.name);
  const [standing, setStanding] = useState(props.person.standing);
  const [problem, setProblem] = useState<string | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  // A record saved elsewhere (the first-run ask, Settings) shows here too; the record the form
  // began with does not come back over what was typed since.
  const shown = useRef(props.person);
  useEffect(() => {
    if (shown.current.name === props.person.name && shown.current.standing === props.person.standing) return;
    shown.current = props.person;
    setName(props.person.name);
    setStanding(props.person.standing);
  }, [props.person.name, props.person.standing]);
  const save = (e: Event) => {
    e.preventDefault();
    setSaid(null);
    call('person_set', { person: { name, standing } }).then((stored) => {
      person.set(stored);
      setName(stored.name);
      setStanding(stored.standing);
      setProblem(null);
      setSaid(`Your decisions are recorded as ${stored.name}.`);
      props.onSaved?.(stored);
    }, (err) => setProblem(errorText(err)));
  };
  return (
    <form class="person-form" data-testid="person-form" onSubmit={save}>
      <div class="form-row">
        <label class="flow-field">
          <span>Your name</span>
          <input class="field" name="name" data-testid="person-name" value={name} autoComplete="name" ref={props.nameRef}
            onInput={(e) => setName(e.currentTarget.value)} />
        </label>
        <label class="flow-field">
          <span>Your standing (optional)</span>
          <input class="field" name="standing" data-testid="person-standing" value={standing}
            placeholder="Head of Platform" onInput={(e) => setStanding(e.currentTarget.value)} />
        </label>
      </div>
      <div class="form-row">
        <button type="submit" class="btn btn-primary" data-testid="person-save">{props.saveLabel}</button>
        {props.children}
      </div>
      {problem && <p class="answer-error" role="alert" data-testid="person-problem">{problem}</p>}
      {said && <p class="answer-note" role="status" data-testid="person-said">{said}</p>}
    </form>
  );
}

// Settings' card: who the person is, changed at any time; what they record from then on carries
// the new name.
export function PersonCard() {
  const person = useCommand('person_get', null);
  return (
    <div class="card" data-testid="person-settings">
      <div class="card-head"><h2 class="card-title">Who you are</h2></div>
      {person.error && <p class="answer-error" role="alert">{person.error}</p>}
      {person.value && <PersonForm person={person.value} saveLabel="Save" />}
    </div>
  );
}

// Asked once the program finds that nobody has said who they are: a decision, an answer or a
// change of permissions is recorded with the person's name, so it is asked before the first one.
// "Not now" (or Escape) puts it away until the next start; Settings asks it too. It has the keyboard
// on "Your name" as it comes, and once put away hands it to the room below.
let putAway = false;

export function FirstRunName() {
  const person = useCommand('person_get', null);
  const [away, setAway] = useState(putAway);
  const [done, setDone] = useState(false);
  if (away || !person.loaded || person.value === null || (person.value.name !== '' && !done)) return null;
  return <FirstRunCard done={done} onSaved={() => setDone(true)} onAway={() => { putAway = true; setAway(true); }} />;
}

function FirstRunCard(props: { done: boolean; onSaved: () => void; onAway: () => void }) {
  // It comes by itself, so it takes the keyboard only from nothing.
  const name = useRef<HTMLInputElement>(null);
  useEffect(() => returnFocus(name.current), []);
  useFocusReturn(roomFirstControl);
  return (
    <div class="card first-run" data-testid="first-run-name" onKeyDown={escapeCloses(props.onAway)}>
      <div class="card-head"><h2 class="card-title">Who are you?</h2></div>
      <p class="dim">Decisions, answers and permission changes are recorded with the name of the person who made them.</p>
      <PersonForm person={{ name: '', standing: '' }} saveLabel="Save" onSaved={props.onSaved} nameRef={name}>
        <button type="button" class="qbtn" data-testid="first-run-later" onClick={props.onAway}>
          {props.done ? 'Close' : 'Not now'}
        </button>
      </PersonForm>
    </div>
  );
}

// The first control of the room on screen, where the person goes on from the first-run question.
const roomFirstControl = () =>
  document.querySelector<HTMLElement>('.stage .room-body :is(input, select, textarea, button):not([disabled])');
