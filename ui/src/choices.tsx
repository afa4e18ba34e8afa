import { useId, useRef } from 'preact/hooks';

// One of a small set of exclusive choices, offered wherever a room asks for one: a row of chips
// in the interface's own style instead of the browser's radio buttons. It is one stop for Tab (on
// the chosen chip), and the arrow keys, Home and End move the choice as they do in a radio group.

export interface Choice<T> {
  value: T;
  label: string;
  hint?: string;
}

export function Choices<T>(props: {
  label: string;
  choices: Choice<T>[];
  value: T;
  onChoose: (value: NoInfer<T>) => void;
  disabled?: boolean;
  // 'row' puts the label beside the chips (settings); 'field' above them, as a form's field label.
  layout?: 'row' | 'field';
  testid?: string;
  // A data attribute each chip carries, named by its value (tests and styles find a chip by it).
  mark?: (value: T) => Record<string, string>;
}) {
  const id = useId();
  const chips = useRef<(HTMLButtonElement | null)[]>([]);
  const at = Math.max(0, props.choices.findIndex((c) => c.value === props.value));
  const move = (e: KeyboardEvent) => {
    const last = props.choices.length - 1;
    const to = e.key === 'ArrowRight' || e.key === 'ArrowDown' ? (at === last ? 0 : at + 1)
      : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? (at === 0 ? last : at - 1)
      : e.key === 'Home' ? 0 : e.key === 'End' ? last : null;
    if (to === null || props.disabled) return;
    e.preventDefault();
    props.onChoose(props.choices[to].value);
    chips.current[to]?.focus();
  };
  const field = props.layout === 'field';
  return (
    <div class={field ? 'flow-field choice-field' : 'choice-row'} role="radiogroup" aria-labelledby={id}
      aria-disabled={props.disabled || undefined} data-testid={props.testid} onKeyDown={move}>
      <span class={field ? undefined : 'choice-label'} id={id}>{props.label}</span>
      <div class="choice-chips">
        {props.choices.map((c, i) => {
          const on = i === at && props.choices[at].value === props.value;
          return (
            <button type="button" key={String(c.value)} role="radio" aria-checked={on} title={c.hint}
              class={on ? 'chip is-on' : 'chip'} tabIndex={i === at ? 0 : -1} disabled={props.disabled}
              ref={(b) => { chips.current[i] = b; }} onClick={() => props.onChoose(c.value)} {...props.mark?.(c.value)}>
              {c.label}
            </button>
          );
        })}
      </div>
    </div>
  );
}
