import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { Choices } from './choices';
import { type WindowSettingsAnswer, call } from './commands';

export const GLASS_CHOICES: { value: 'native' | 'material' | null; label: string; hint: string }[] = [
  { value: 'native', label: 'Native', hint: 'The system backdrop behind the whole window.' },
  { value: 'material', label: 'Material', hint: 'A blurred, lighter backdrop.' },
  { value: null, label: 'None', hint: 'A solid window.' },
];

// One line about the glass the window wears now and what the next start brings.
export function glassNote(a: WindowSettingsAnswer): string {
  if (a.restartNeeded) return 'The new glass is put on the window the next time Morvik starts.';
  if (a.windowGlass !== null && a.glassApplied === null)
    return 'This system could not put that glass on the window, so it stays solid.';
  if (a.windowsTransparencyOff === true) return 'Transparency effects are switched off in the system settings.';
  return a.glassApplied === null ? 'The window is solid.' : 'The window wears its glass.';
}

export function WindowSettingsCard() {
  const [answer, setAnswer] = useState<WindowSettingsAnswer | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    call('window_settings_state').then(setAnswer, (e) => setProblem(errorText(e)));
  }, []);
  const change = (c: Partial<Pick<WindowSettingsAnswer, 'windowGlass' | 'updatesButton'>>) =>
    call('window_settings_set', { change: c }).then(
      (a) => { setAnswer(a); setProblem(null); },
      (e) => setProblem(errorText(e)),
    );

  return (
    <div class="card" data-testid="window-settings">
      <div class="card-head"><h2 class="card-title">Window</h2></div>
      {answer && (
        <>
          <Choices label="Glass" value={answer.windowGlass} onChoose={(g) => change({ windowGlass: g })}
            choices={GLASS_CHOICES} mark={(g) => ({ 'data-glass': g ?? 'none' })} />
          <p class="dim setting-note" data-testid="glass-note">{glassNote(answer)}</p>
          <label class="toggle-row">
            <input type="checkbox" checked={answer.updatesButton}
              onChange={(e) => change({ updatesButton: (e.target as HTMLInputElement).checked })} />
            Show the updates button
          </label>
        </>
      )}
      {problem && <p class="answer-error" role="status">{problem}</p>}
    </div>
  );
}
