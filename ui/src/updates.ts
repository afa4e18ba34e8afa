// What a check for a newer Morvik came to, as the person reads it.

import type { CheckAnswer } from './commands';

// Why the update service could not be reached, from the connection's own words (which stay in the
// line's title): what happened, not the library's text.
export function unreachableWhy(detail: string): string {
  const d = detail.toLowerCase();
  if (/resolve|name or service|no address/.test(d)) return 'its address could not be found, so this computer may be offline';
  if (/timed out|timeout/.test(d)) return 'it did not answer in time';
  if (/refused|failed to connect|couldn't connect|could not connect|network is unreachable|no route/.test(d))
    return 'the connection to it could not be made';
  if (/ssl|tls|certificate/.test(d)) return 'its secure connection could not be trusted';
  if (/status \d+/.test(d)) return 'it did not answer as an update service does';
  return 'the connection to it failed';
}

// The sentence a check's answer is shown as; a service that could not answer is said with when
// Morvik looks again (`onOpen`: it looks whenever it opens).
export function checkSentence(answer: CheckAnswer, onOpen = false): string {
  const again = onOpen ? 'Morvik looks again the next time it opens.' : 'Check now tries again.';
  switch (answer.kind) {
    case 'newest': return 'This is the newest Morvik.';
    case 'available': return `Morvik ${answer.version} is ready to install.`;
    case 'notReady': return `The update service is not ready just now (status ${answer.status}). ${again}`;
    case 'unreachable': return `Morvik could not reach the update service: ${unreachableWhy(answer.detail)}. ${again}`;
  }
}
