// The Preview room's read side: which sessions a preview can show or be sent to, how a preview's
// state reads, and the words a picked element becomes for an agent.

import type { CodePlace, PreviewPick, PreviewView, SessionView } from '../../commands';
import { distinctNames } from '../team/sessions';

// What the start form offers for a repository: its checkout, then each live session that works in
// a worktree of its own there.
export function startChoices(sessions: SessionView[], repository: string, tasks: ReadonlyMap<string, string> = new Map()):
  { session: string | null; label: string }[] {
  const own = sessions.filter((s) => s.live && s.worktree && s.repoPath === repository);
  // Helpers of one repository carry one label: each choice says what tells it apart.
  const names = distinctNames(own, tasks);
  return [{ session: null, label: 'the checkout' }, ...own.map((s) => ({ session: s.id, label: names.get(s.id) ?? s.label }))];
}

// Who a pick can be sent to: the live agents of the preview's repository, the preview's own session first.
export function sendTargets(sessions: SessionView[], pick: PreviewPick): SessionView[] {
  const live = sessions.filter((s) => s.live && s.repoPath === pick.repositoryPath && s.agent !== 'shell');
  return [...live.filter((s) => s.id === pick.session), ...live.filter((s) => s.id !== pick.session)];
}

// The address the page goes to for what the person typed: an address as it is, anything without a
// scheme (a path, "cart?x=1") read against the preview's own address.
export function addressOf(typed: string, base: string | null): string {
  const text = typed.trim();
  if (/^[a-z][a-z0-9+.-]*:/i.test(text) || base === null) return text;
  try {
    return new URL(text, base).href;
  } catch {
    return text;
  }
}

// One line on how the preview stands, as the person reads it.
export function stateLine(p: PreviewView): string {
  if (p.state === 'failed') return p.problem ?? 'It could not start.';
  if (p.activity) return p.activity;
  if (p.state === 'ready') return p.url ?? 'Showing.';
  return p.mode === 'live' ? 'Starting its development server…' : 'Starting…';
}

// Where the picked element comes from: "src/App.tsx:12", or the file alone without a line.
export function sourceText(pick: PreviewPick): string | null {
  if (!pick.source) return null;
  return pick.source.line === null ? pick.source.file : `${pick.source.file}:${pick.source.line}`;
}

// Where a pick is written in the code, as its card says it while the program looks (`place`
// undefined), once it found the place, and once it found none: then the page's own word stays,
// marked as not confirmed by the code, and only a page that said nothing is said to have said nothing.
export function placeText(pick: PreviewPick, place: CodePlace | null | undefined): { where: string | null; how: string | null } {
  if (place === undefined) return { where: sourceText(pick), how: null };
  if (place !== null) return { where: place.line === null ? place.file : `${place.file}:${place.line}`, how: place.how };
  if (pick.source) return { where: sourceText(pick), how: 'as the page says; no such file was found in its folder' };
  return { where: null,
    how: 'Where this is in the code could not be found: the page did not say, and its words are not in the code.' };
}

// What an agent is told of a pick: the element, its words, where it comes from and the page.
export function pickMessage(pick: PreviewPick, note: string): string {
  const words = pick.text.trim() === '' ? '' : ` ("${pick.text.trim().slice(0, 120)}")`;
  const source = sourceText(pick);
  const lines = [
    `In the preview at ${pick.url}, I picked ${pick.selector || pick.tag}${words}.`,
    source ? `It comes from ${source}${pick.component ? ` (${pick.component})` : ''}.` : null,
    pick.picture ? `Its picture: ${pick.picture}` : null,
    note.trim() === '' ? null : note.trim(),
  ];
  return lines.filter((l) => l !== null).join('\n');
}
