// The pure parts of the boxes the person writes to a session in: the files dropped on one, the
// mentions its message carries for what is attached, and how often the program is told that the
// person is typing there.

import type { Attachment } from '../../commands';

// The local paths of a drop's `text/uri-list`: one address a line, lines starting with "#" are
// comments; only file addresses name something on this computer.
export function pathsOfUriList(list: string): string[] {
  const paths: string[] = [];
  for (const raw of list.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    let url: URL;
    try {
      url = new URL(line);
    } catch {
      continue;
    }
    if (url.protocol !== 'file:' || (url.host !== '' && url.host !== 'localhost')) continue;
    try {
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // An address whose escapes are not text names nothing that can be attached.
    }
  }
  return paths;
}

// The message as it goes: the person's words, then a mention of each attachment, so the agent
// finds what stands for it wherever the words end.
export function withMentions(text: string, attachments: Attachment[]): string {
  const words = text.trim();
  const mentions = attachments.map((a) => a.mention).join(' ');
  if (mentions === '') return words;
  return words === '' ? mentions : `${words} ${mentions}`;
}

// Adds what was just attached, once each: the same path attached twice stays one attachment.
export function addAttachments(shown: Attachment[], added: Attachment[]): Attachment[] {
  const out = shown.slice();
  for (const a of added) if (!out.some((b) => b.path === a.path)) out.push(a);
  return out;
}

// The name a pasted item is kept under: its own, or one from its type when it has none (a picture
// copied from a page or taken from the screen comes without a name).
export function pastedName(name: string, type: string): string {
  if (name.trim() !== '') return name;
  const sub = /^[a-z]+\/([a-z0-9.+-]+)$/i.exec(type)?.[1]?.toLowerCase();
  if (!sub) return 'pasted';
  return `pasted.${sub === 'jpeg' ? 'jpg' : sub.replace(/\+.*$/, '')}`;
}

// The queue line once words are taken back into it: the taken words first, then whatever the person
// was typing there, kept as typed; all on the one line the box is (it holds no line breaks).
export function withTakenBack(taken: string[], typed: string): string {
  const words = taken.map((w) => w.trim().replace(/\s*\n\s*/g, ' ')).filter((w) => w !== '');
  const rest = typed.replace(/^\s+/, '');
  if (rest === '') return words.join(' ');
  return words.length === 0 ? typed : `${words.join(' ')} ${rest}`;
}

// Tells the program the person is typing to a session at most once every `everyMs`: the first key
// is told at once, the ones after it only once that time has passed.
export function typingTeller(tell: () => void, everyMs = 2000, now: () => number = Date.now): () => void {
  let toldAt: number | null = null;
  return () => {
    const t = now();
    if (toldAt !== null && t - toldAt < everyMs) return;
    toldAt = t;
    tell();
  };
}
