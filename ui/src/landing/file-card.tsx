import { useEffect, useState } from 'preact/hooks';
import { call } from '../commands';
import { fileCardLine } from './land';

// The card of a file a helper's review shows: nothing when the file is not there (a deleted file)
// or lies outside the projects.
export function FileCardLine(props: { path: string; session: string; label: string }) {
  const [line, setLine] = useState<string | null>(null);
  useEffect(() => {
    setLine(null);
    call('file_card', { path: props.path, session: props.session })
      .then((card) => setLine(card ? fileCardLine(card, props.label) : null), () => setLine(null));
  }, [props.path, props.session]);
  return line ? <p class="dim mono" data-testid="file-card">{line}</p> : null;
}
