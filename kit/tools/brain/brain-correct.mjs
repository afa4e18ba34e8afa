// brain:correct: the decisions ledger's records and the sets every reader takes from them, and the
// capture act that records a decision. `node tools/brain/brain-correct.mjs --help` lists the flags.

import { createHmac, randomBytes } from 'node:crypto';
import { existsSync, lstatSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { governedRecords, presenceOf, refreshSurfaces, resolvedAncestor, UnfaithfulRefresh } from './agent-surfaces.mjs';
import { writeFileGuarded } from './customer-write.mjs';
import { brainRootName, GOVERNED_RECORD_NAME } from './brain-corpus.mjs';
import { brainRootOrigin, installStampPath, resolveBrainRoot } from './filesystem-authority.mjs';
import { LockRefusal, governedOperation } from './governed-operation.mjs';
import {
  activeCommitments as activeAmong,
  bindingSet as bindingAmong,
  canonicalDecisionId,
  capturedRecordShape,
  contestedIds,
  diagnoseLedgerDamage,
  nonTextPosition,
  hasLapsed,
  identityKey,
  collapseJs,
  isJsSpace,
  isStructurallyGoverned,
  ledgerCompareKey,
  parseEndDate,
  parseRecordIdPrefix,
  parseTableRow,
  plainInlineText,
  ledgerMatchKey,
  readCheckedLedger,
  readLedger,
  readRecordCell,
  readRecordLine,
  retiredIdentities,
  retirementRecords,
  scanBlocks,
  splitLines,
  supersededIdentities,
  supersessionOrder,
  trimJs,
} from './ledger-grammar.mjs';

/** The identity key of a record id: the rules by which two spellings name one record. */
export { identityKey };

/** A ledger that is no longer the decisions record; `damage` says how (`kind`, `detail`). */
export class LedgerDamageError extends Error {
  constructor(damage) {
    super(damage.detail);
    this.name = 'LedgerDamageError';
    this.damage = damage;
  }
}

// The grammar's severities and issues live beside the record's other integrity issues, which the
// status reads without loading this command; this module hands them on under their names here.
export { GRAMMAR_SEVERITY, grammarIssues } from './agent-surfaces.mjs';

// The decisions ledger's path relative to the repository, under its brain root.
const governedRecordPath = (repository) => `${brainRootName(repository)}/${GOVERNED_RECORD_NAME}`;

/**
 * Every record of a ledger text: the heading records, then the rows of the decision table, in
 * ledger order. A file that is no longer the record (bytes that are not text, emptied, without its
 * heading or table) throws a LedgerDamageError rather than reading as a young ledger.
 */
export { nonTextPosition };

export function parseCommitments(text, label = '.ai/DECISIONS-LEDGER.md') {
  const checked = readCheckedLedger(String(text), label);
  if (checked.damage) throw new LedgerDamageError(checked.damage);
  return checked.fields;
}

/** The canonical ids superseded by records that may order a supersession. */
export function supersededIds(records) {
  return [...supersededIdentities(records)].filter((id) => id !== null);
}

/** The records in force at `now` (an ISO instant; absent: end dates not judged). */
export function bindingSet(records, now = '') {
  return bindingAmong(records, now);
}

/** The records in force and not contested at `now`: what the repository is held to. */
export function activeCommitments(records, now = '') {
  return activeAmong(records, now);
}

/** The ids of records in force that replace the same predecessor as another in force. */
export function contested(records, now = '') {
  return [...contestedIds(records, now)];
}

/** The canonical ids retired by the retirement records that take effect. */
export function retiredIds(records) {
  return [...retiredIdentities(records)];
}

/** The canonical ids of the retirement records that take effect. */
export function retirementIds(records) {
  return retirementRecords(records).map((r) => canonicalDecisionId(r.id) ?? r.id);
}

// ---------------------------------------------------------------------------------------------
// The capture act: a person's correction recorded as a new decision at the end of the ledger.

const SWITCHES = ['json', 'separate-act', 'allow-foreign-root', 'evidence'];
const VALUED = ['source', 'about', 'product-said', 'now', 'why', 'when', 'by', 'standing', 'effort', 'useful', 'supersedes', 'until', 'at', 'returned', 'accepted', 'root', 'retires', 'fulfilled'];
const NOT_YET = [];
// A flag that may be given more than once, each naming more of the same list.
const REPEATABLE = ['supersedes', 'retires'];
const COMMITMENT_LIMIT = 100;
const ID_CEILING = 999999999;

const refusal = (outcome, code, reason) => ({ ok: false, outcome, code, reason });

/** The flags of a capture request: `{ request }`, `{ help }` or `{ refused }` with the sentence. */
export function readCaptureRequest(words, now) {
  const values = new Map();
  const switches = new Set();
  const supersedesGiven = [];
  const retiresGiven = [];
  for (let i = 0; i < words.length; ++i) {
    const word = words[i];
    if (!(word.length >= 2 && word.startsWith('--'))) return { refused: `\`${word}\` is not a flag this command reads` };
    const rest = word.slice(2);
    const eq = rest.indexOf('=');
    const name = eq < 0 ? rest : rest.slice(0, eq);
    const inline = eq < 0 ? null : rest.slice(eq + 1);
    if (name === 'help') return { help: true };
    if (NOT_YET.includes(name)) return { refused: `--${name} is not read by this kit yet` };
    if (SWITCHES.includes(name)) {
      if (inline !== null || switches.has(name)) return { refused: `--${name} is given in a form this command does not read` };
      switches.add(name);
      continue;
    }
    if (!VALUED.includes(name)) return { refused: `--${name} is not a flag this command reads` };
    if (values.has(name) && !REPEATABLE.includes(name)) return { refused: `--${name} was given twice` };
    let value = inline;
    if (value === null) {
      if (i + 1 >= words.length || (words[i + 1].length >= 2 && words[i + 1].startsWith('--'))) return { refused: `--${name} has no value` };
      value = words[++i];
    }
    if (!values.has(name)) values.set(name, value);
    if (name === 'supersedes') supersedesGiven.push(value);
    if (name === 'retires') retiresGiven.push(value);
  }
  if (values.has('returned')) {
    return {
      root: values.get('root') ?? '',
      allowForeignRoot: switches.has('allow-foreign-root'),
      returned: { returned: values.get('returned'), at: now, accepted: values.get('accepted') ?? '', by: values.get('by') ?? '' },
    };
  }
  if (switches.has('evidence')) {
    const others = [...values.keys()].filter((name) => name !== 'root');
    if (others.length || switches.has('separate-act')) return { refused: `--evidence reads the ledger and takes no --${others[0] ?? 'separate-act'}` };
    return { root: values.get('root') ?? '', allowForeignRoot: switches.has('allow-foreign-root'), evidence: true };
  }
  const get = (name) => values.get(name) ?? '';
  return {
    root: values.get('root') ?? '',
    allowForeignRoot: switches.has('allow-foreign-root'),
    request: {
      source: get('source'), about: get('about'), productSaid: get('product-said'), now: get('now'), why: get('why'),
      when: get('when'), by: get('by'), standing: get('standing'), supersedes: supersedesGiven.join(', '), supersedesGiven, until: get('until'),
      effort: get('effort'), useful: get('useful'), at: values.get('at') ?? now, separateAct: switches.has('separate-act'),
      retiresGiven, fulfilled: values.has('fulfilled') ? values.get('fulfilled') : null,
      given: [...values.keys()],
    },
  };
}

// What a capture stores of a person's words: invisible characters removed (joiners kept between
// letters of other scripts), controls and line breaks made spaces, white space collapsed, Markdown
// structure neutralised so the words can never become a heading, a field or a table.
const RE_INVISIBLE = /^[\p{Default_Ignorable_Code_Point}\p{Cf}]$/u;

function charClass(ch) {
  const c = ch.codePointAt(0);
  if (c === 0x0001 || c === 0x2800) return 'remove';
  if (c === 0 || (c >= 0x02 && c <= 0x08) || c === 0x0b || c === 0x0c || (c >= 0x0e && c <= 0x1f) || (c >= 0x7f && c <= 0x9f) ||
    c === 0x061c || c === 0x200e || c === 0x200f || c === 0x2028 || c === 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)) {
    return 'space';
  }
  if (c === 0x200c || c === 0x200d) return 'joiner';
  return RE_INVISIBLE.test(ch) ? 'remove' : 'keep';
}

const FULL_WIDTH = { '<': '\uff1c', '>': '\uff1e', '|': '\uff5c' };

export function captureText(text) {
  const chars = Array.from(text);
  let shaped = '';
  let inRun = false;
  let previous = null;
  const nextSurvivor = (from) => {
    for (let k = from; k < chars.length; ++k) {
      const kind = charClass(chars[k]);
      if (kind === 'remove') continue;
      return kind === 'space' ? ' ' : chars[k];
    }
    return null;
  };
  for (let i = 0; i < chars.length; ++i) {
    let ch = chars[i];
    const kind = charClass(ch);
    if (kind === 'remove') continue;
    if (kind === 'space') ch = ' ';
    if (kind === 'joiner') {
      const afterNonAscii = previous !== null && previous.codePointAt(0) > 0x7f;
      previous = ch;
      if (!afterNonAscii) continue;
      const next = nextSurvivor(i + 1);
      if (next === null || next.codePointAt(0) <= 0x7f) continue;
      inRun = false;
      shaped += ch;
      continue;
    }
    previous = ch;
    if (isJsSpace(ch)) {
      if (shaped !== '' && !inRun) shaped += ' ';
      inRun = true;
      continue;
    }
    inRun = false;
    shaped += ch;
  }
  let out = '';
  const isWhite = (ch) => ch !== undefined && isJsSpace(ch);
  for (let i = 0; i < shaped.length; ++i) {
    const ch = shaped[i];
    if (ch === '*' || ch === '`' || ch === '[' || ch === ']') {
      out += '\\' + ch;
    } else if (ch === '_' && shaped[i + 1] === '_') {
      out += '\\_\\_';
      ++i;
    } else if (ch === '#') {
      let end = i;
      while (end < shaped.length && shaped[end] === '#') ++end;
      const run = end - i;
      if (run <= 6 && (i === 0 || isWhite(shaped[i - 1])) && isWhite(shaped[end])) out += '\\';
      out += '#'.repeat(run);
      i = end - 1;
    } else if (FULL_WIDTH[ch]) {
      out += FULL_WIDTH[ch];
    } else {
      out += ch;
    }
  }
  return out.replace(/[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+$/, '');
}

const REFUSED_SOURCES = {
  inferred: 'an inference is not a correction \u2014 a commitment is an act of authority, never an observation',
  observed: 'an observed pattern is not a correction \u2014 no volume of observation produces a commitment',
  diff: 'a code change is evidence of an edit, not of a judgement; the artefacts already carry it',
  behaviour: 'behaviour is not consent \u2014 a correction exists only when a person deliberately expresses one',
  retry: 'a retry is not a correction; it says nothing about what the organisation now holds',
  rejection: 'rejecting an output is not a correction \u2014 it states nothing that could be returned later',
};
const REFUSED_SUBJECTS = {
  fact: 'a fact re-derivable from the artefacts is not admitted \u2014 the artefacts already carry it, and the record is of reasons and commitments',
  preference: 'a preference whose recurrence is negligible is not admitted \u2014 if it binds future work it is a `constraint`, and must be recorded as one',
  person: 'no assessment of an individual may ever be recorded \u2014 attribution is required, evaluation is forbidden, and that line may not be blurred',
};

function unsafeText(text) {
  const chars = Array.from(text, (ch) => ch.codePointAt(0));
  if (chars.includes(0)) return ['nul-byte', 'a NUL byte.'];
  if (chars.some((c) => (c >= 0x01 && c <= 0x08) || c === 0x0b || c === 0x0c || (c >= 0x0e && c <= 0x1f) || (c >= 0x7f && c <= 0x9f))) {
    return ['control-character', 'a control character \u2014 an escape sequence, a bell, or another byte that is not text.'];
  }
  if (chars.some((c) => (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c === 0x200e || c === 0x200f || c === 0x061c)) {
    return [
      'bidi-override',
      'a bidirectional override character, which makes the text a reader SEES differ from the text that is stored. (Hebrew, Arabic and every other right-to-left script are unaffected \u2014 they need no override, and nothing here touches them.)',
    ];
  }
  return null;
}

const RETIREMENT_NOTE = 'retirement \u2014 binds nothing itself. It records that the commitment its `Supersedes` line names was fulfilled, which takes that commitment out of force. Nothing is deleted: the commitment is read above.';
const NOT_READ_WITH_RETIRES = ['about', 'product-said', 'now', 'supersedes', 'until', 'effort', 'useful'];

// A retirement: a person with standing records that commitments were fulfilled, which takes them out
// of force without deleting them. It is a record of its own, whose Supersedes line names them.
function admitRetirement(input) {
  const refuse = (code, reason) => ({ refusal: refusal('refused', code, reason) });
  if ((input.retiresGiven ?? []).length === 0) {
    return refuse('fulfilled-without-retires', '--fulfilled says what fulfilled the commitments --retires names; give --retires with the ids of the commitments it fulfilled.');
  }
  const extra = NOT_READ_WITH_RETIRES.find((name) => (input.given ?? []).includes(name));
  if (extra) {
    return refuse('not-read-with-retires', `--${extra} is not read with --retires: a retirement records that commitments were fulfilled, and --fulfilled says how. Record a replacement with --supersedes instead.`);
  }
  for (const [flag, value] of [['--retires', input.retiresGiven.join(', ')], ['--fulfilled', input.fulfilled ?? ''], ['--why', input.why], ['--when', input.when], ['--by', input.by], ['--standing', input.standing]]) {
    const unsafe = unsafeText(value);
    if (unsafe) {
      return { refusal: refusal('refused', 'unsafe-text-' + unsafe[0], `${flag} contains ${unsafe[1]}\n\n  NOTHING was recorded. Remove it and record the retirement again \u2014 a governed record must read to a person exactly as it is stored, or it is not evidence of anything.`) };
    }
  }
  const source = captureText(input.source);
  if (source === '') return refuse('source-undeclared', 'no --source was declared. A retirement is admitted only when a person deliberately expressed it; the product may not assume that on their behalf.');
  if (source !== 'stated') return refuse('not-a-human-act', REFUSED_SOURCES[source] ?? `--source '${source}' is not a deliberate human act`);
  const r = {
    kind: 'retirement', now: captureText(input.fulfilled ?? ''), by: captureText(input.by), standing: captureText(input.standing),
    why: captureText(input.why), when: captureText(input.when), at: captureText(input.at), separateAct: input.separateAct,
  };
  if (r.now === '') return refuse('no-fulfilment', '--fulfilled is required with --retires: what fulfilled the commitment, in the words of the person who says so.');
  if (r.by === '') return refuse('no-actor', '--by is required: a retirement with no one behind it has no standing to have.');
  if (r.standing === '') return refuse('retire-without-standing', 'retiring a commitment requires --standing. A suggestion may inform the organisation; it may not take out of force what the organisation decided.');
  if (r.at === '') return { refusal: refusal('failed', 'no-timestamp', 'a record must carry the time it was made.') };
  const named = supersessionTargets(input.retiresGiven);
  if (!named.length || named.some((id) => canonicalDecisionId(id) === null)) {
    return refuse('bad-id', `--retires expects commitment ids such as D-002; got '${input.retiresGiven.join(', ')}'.`);
  }
  r.supersedesList = named;
  r.supersedes = named.join(', ');
  r.status = 'retirement';
  r.warrant = 'decided';
  r.until = '';
  return { record: r };
}

function renderRetirement(id, r) {
  const several = r.supersedesList.length > 1;
  let out = `\n### ${id} \u2014 ${headingSummary(r.now)}\n\n- **Status:** ${RETIREMENT_NOTE}\n`;
  out += '- **Warrant:** **decided** \u2014 stated by a person who asserted standing to decide it. That standing is recorded as they gave it; Morvik has no roster and does not verify it\n';
  out += '- **Subject:** retirement\n';
  out += several
    ? `- **Supersedes:** ${r.supersedes} \u2014 fulfilled, so those commitments are no longer in force. They are NOT deleted:\n  read them above to see what was held and why.\n`
    : `- **Supersedes:** ${r.supersedes} \u2014 fulfilled, so that commitment is no longer in force. It is NOT deleted:\n  read it above to see what was held and why.\n`;
  out += `- **Now held:** ${r.now}\n`;
  out += `- **Reason:** ${notStated(r.why)}\n`;
  out += `- **Applies when:** ${notStated(r.when)}\n`;
  out += `- **Recorded by:** ${r.by} \u2014 **Standing:** ${r.standing}\n`;
  out += `- **At:** ${r.at}\n`;
  out += '- **Recorded through:** the capture act (`brain:correct`)\n';
  return out;
}

/** The record a request admits, or the refusal: `{ record }` or `{ refusal }`. */
export function admitCapture(input) {
  if ((input.retiresGiven ?? []).length || (input.fulfilled !== null && input.fulfilled !== undefined)) return admitRetirement(input);
  const flags = [['--source', input.source], ['--about', input.about], ['--product-said', input.productSaid], ['--now', input.now],
    ['--why', input.why], ['--when', input.when], ['--by', input.by], ['--standing', input.standing], ['--supersedes', input.supersedes],
    ['--until', input.until], ['--effort', input.effort], ['--useful', input.useful]];
  for (const [flag, value] of flags) {
    const unsafe = unsafeText(value);
    if (unsafe) {
      return { refusal: refusal('refused', 'unsafe-text-' + unsafe[0], `${flag} contains ${unsafe[1]}\n\n  NOTHING was recorded. Remove it and record the correction again \u2014 a governed record must read to a person exactly as it is stored, or it is not evidence of anything.`) };
    }
  }
  const refuse = (code, reason) => ({ refusal: refusal('refused', code, reason) });
  const source = captureText(input.source);
  const about = captureText(input.about);
  const r = {
    about, productSaid: captureText(input.productSaid), now: captureText(input.now), by: captureText(input.by),
    standing: captureText(input.standing), why: captureText(input.why), when: captureText(input.when), at: captureText(input.at),
  };
  const until = captureText(input.until);
  const effort = captureText(input.effort);
  const useful = captureText(input.useful);
  if (source === '') return refuse('source-undeclared', 'no --source was declared. A correction is admitted only when a person deliberately expressed it; the product may not assume that on their behalf.');
  if (source !== 'stated') return refuse('not-a-human-act', REFUSED_SOURCES[source] ?? `--source '${source}' is not a deliberate human act`);
  if (r.productSaid === '') return refuse('no-product-assertion', '--product-said is required: a correction is a correction OF something the product stated. If the product stated nothing, there is nothing here to correct.');
  if (r.now === '') return refuse('no-corrected-position', '--now is required: the position the organisation now holds.');
  if (r.by === '') return refuse('no-actor', '--by is required: a commitment with no one behind it has no standing to have.');
  if (about === '') return refuse('subject-undeclared', 'no --about was declared. Admitted: constraint, decision.');
  if (REFUSED_SUBJECTS[about]) return refuse('subject-' + about, REFUSED_SUBJECTS[about]);
  if (about !== 'constraint' && about !== 'decision') return refuse('subject-unknown', `--about '${about}' is not an admitted subject. Admitted: constraint, decision.`);
  if (r.at === '') return { refusal: refusal('failed', 'no-timestamp', 'a record must carry the time it was made.') };
  if (effort !== '' && !['low', 'moderate', 'high'].includes(effort)) return refuse('effort-unknown', '--effort must be one of: low, moderate, high.');
  if (useful !== '' && !['yes', 'no', 'unknown'].includes(useful)) return refuse('useful-unknown', '--useful must be one of: yes, no, unknown.');
  if (until !== '') {
    const read = parseEndDate(until);
    if (read.kind !== 'date' || trimJs(read.value) !== trimJs(until)) {
      return refuse('until-unparseable', '--until expects a real calendar date like 2027-01-31, and nothing after it. A date nobody can read is not a condition, and a date that is not on the calendar (a transposed day and month, say) is worse than none: it would read as an expiry that never arrives.');
    }
  }
  // One commitment is named as the engine names it; several by the ledger's Supersedes grammar, each
  // once, in the order given.
  const named = supersessionTargets(input.supersedesGiven ?? (input.supersedes === '' ? [] : [input.supersedes]));
  r.supersedesList = named;
  r.supersedes = named.join(', ');
  if (r.supersedes !== '' && r.standing === '') return refuse('supersede-without-standing', 'superseding a commitment requires --standing. A suggestion may inform the organisation; it may not retire what the organisation decided.');
  if (r.supersedes !== '' && until !== '' && hasLapsed(until, r.at)) {
    return refuse('supersede-lapsed-on-arrival', `--supersedes with --until ${until} would retire ${r.supersedes} with a replacement that has already lapsed, leaving nothing in force where a commitment stood \u2014 the state the record check reports as blocking. Nothing was written. Record it without a past end date, or without --supersedes.`);
  }
  const decided = r.standing !== '';
  r.warrant = decided ? 'decided' : 'stated';
  r.status = decided ? 'locked' : 'proposed';
  r.until = until;
  r.effort = effort;
  r.useful = useful === '' ? 'unknown' : useful;
  r.separateAct = input.separateAct;
  return { record: r };
}

// The commitments a list of --supersedes values names: each value read by the Supersedes grammar
// (a value that names no id as the engine reads one), each identity once.
function supersessionTargets(values) {
  const out = [];
  const seen = new Set();
  for (const value of values) {
    const text = captureText(value);
    const ids = supersessionOrder(text).ids;
    for (const id of ids.length > 1 ? ids.map((i) => ledgerCompareKey(i)) : [ledgerCompareKey(text)]) {
      if (id === '') continue;
      const key = identityKey(id);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(id);
    }
  }
  return out;
}

function headingSummary(now) {
  const chars = Array.from(now);
  let end = chars.length;
  for (let i = 1; i < chars.length; ++i) {
    if ('.!?'.includes(chars[i - 1]) && isJsSpace(chars[i])) {
      end = i;
      break;
    }
  }
  let sentence = trimJs(chars.slice(0, end).join(''));
  if (sentence.length <= 88) return sentence.endsWith('.') ? sentence.slice(0, -1) : sentence;
  let kept = '';
  for (const ch of sentence) {
    if (kept.length + ch.length > 85) break;
    kept += ch;
  }
  const cs = Array.from(kept);
  let lastSpace = -1;
  cs.forEach((ch, i) => {
    if (isJsSpace(ch)) lastSpace = i;
  });
  if (lastSpace >= 0) {
    let run = lastSpace;
    while (run > 0 && isJsSpace(cs[run - 1])) --run;
    cs.length = run;
  }
  return cs.join('') + '\u2026';
}

const notStated = (value) => (value === '' ? '\u2014 not stated \u2014' : value);

/** The record's text as the ledger holds it, from its blank line to its last line feed. */
export function renderRecord(id, r) {
  if (r.kind === 'retirement') return renderRetirement(id, r);
  let out = `\n### ${id} \u2014 ${headingSummary(r.now)}\n\n- **Status:** `;
  out += r.status === 'locked'
    ? `locked \u2014 in force *unless* a later record below says \`Supersedes: ${id}\`, or the "Holds until" date above has passed. Search this file for \`${id}\` before relying on it.`
    : `${r.status} \u2014 informs, does not bind`;
  out += '\n- **Warrant:** ';
  out += r.warrant === 'decided'
    ? '**decided** \u2014 stated by a person who asserted standing to decide it. That standing is recorded as they gave it; Morvik has no roster and does not verify it'
    : '**stated** \u2014 an unratified suggestion; it informs, it does not bind';
  out += `\n- **Subject:** ${r.about}\n`;
  if (r.supersedes !== '' && (r.supersedesList ?? []).length > 1) {
    out += `- **Supersedes:** ${r.supersedes} \u2014 those commitments are no longer in force. They are NOT deleted:\n  read them above to see what was previously held and why, so the same ground is not re-covered.\n`;
  } else if (r.supersedes !== '') {
    out += `- **Supersedes:** ${r.supersedes} \u2014 that commitment is no longer in force. It is NOT deleted:\n  read it above to see what was previously held and why, so the same ground is not re-covered.\n`;
  }
  out += `- **The product said:** ${r.productSaid}\n`;
  out += `- **Now held:** ${r.now}\n`;
  out += `- **Reason:** ${notStated(r.why)}\n`;
  out += `- **Applies when:** ${notStated(r.when)}\n`;
  out += `- **Holds until:** ${r.until === '' ? '\u2014 no end date was set \u2014' : r.until}\n`;
  out += `- **Recorded by:** ${r.by} \u2014 **Standing:** ${notStated(r.standing)}\n`;
  out += `- **At:** ${r.at}\n`;
  out += '- **Recorded through:** the capture act (`brain:correct`)\n';
  out += `- **Capture evidence:** effort ${notStated(r.effort)}; useful to the recorder: ${r.useful}; separate documentation act required: ${r.separateAct ? '**yes**' : 'no'}; returned: \u2014 not yet observed \u2014; return accepted: \u2014 not yet observed \u2014\n`;
  return out;
}

function recordNumber(id) {
  const m = /^..([0-9]+)/.exec(id);
  return m ? Number(m[1]) : null;
}

function firstDigitRun(text) {
  const m = /[0-9]+/.exec(text);
  return m ? Number(m[0]) : null;
}

function tableRowRecordId(line) {
  const cells = parseTableRow(line);
  return cells && cells.length ? readRecordCell(cells[0]) : null;
}

function rawRecordHeadings(body) {
  return scanBlocks(splitLines(body), false).headings.map((h) => readRecordLine(h.text)).filter((head) => head !== null);
}

function numberText(n) {
  return String(n);
}

/** The next record id of a ledger text: `{ id }`, or `{ problem }` when none may be minted. */
export function nextDecisionId(text, ledger) {
  const body = text.replace(/^\ufeff+/, '');
  const raw = rawRecordHeadings(body);
  const { scan } = readLedger(body);
  const conferred = [];
  for (const h of scan.headings) {
    if (h.inert) continue;
    const head = readRecordLine(h.text);
    const n = head ? recordNumber(head.id) : null;
    if (n !== null) conferred.push(n);
  }
  for (let k = 0; k < scan.lines.count; ++k) {
    if (scan.lines.isInert(k)) continue;
    const id = tableRowRecordId(scan.lines.text(k));
    const n = id !== null ? recordNumber(id) : null;
    if (n !== null) conferred.push(n);
  }
  const max = conferred.length ? Math.max(...conferred) : 0;
  const maxText = numberText(max);
  const tail = ` It will NOT be minted: an id the product cannot read is an id it cannot govern, and minting one silently is how the same identity came to be issued three times. Nothing has been written. D-${maxText} is almost always a typo; correct it in the file and try again.`;
  if (!Number.isFinite(max) || max >= ID_CEILING) {
    return { problem: `${ledger} contains the record id D-${maxText}, at or beyond D-999999999 \u2014 the highest identity this product allocates. The next one will NOT be minted: an id the product cannot read is an id it cannot govern, and minting one silently is how the same identity came to be issued three times. Nothing has been written. D-${maxText} is almost always a typo; correct it in the file and try again.` };
  }
  const spelled = new Set();
  for (const head of raw) {
    const key = ledgerCompareKey(head.id);
    spelled.add(canonicalDecisionId(key) ?? key);
  }
  for (const head of raw) {
    const n = recordNumber(head.id);
    if (n !== null) spelled.add('D-' + numberText(n));
  }
  for (const h of scan.headings) {
    if (readRecordLine(h.text)) continue;
    const folded = ledgerMatchKey(plainInlineText(ledgerMatchKey(h.text)));
    const prefix = parseRecordIdPrefix(folded);
    const shape = prefix ? null : capturedRecordShape(folded);
    const n = prefix ? firstDigitRun(prefix.id) : shape ? firstDigitRun(shape.shape) : null;
    if (n !== null) spelled.add('D-' + numberText(n));
  }
  for (let k = 0; k < scan.lines.count; ++k) {
    const id = tableRowRecordId(scan.lines.text(k));
    const n = id !== null ? recordNumber(id) : null;
    if (n !== null) spelled.add('D-' + numberText(n));
  }
  let candidate = Math.floor(max) + 1;
  while (spelled.has('D-' + candidate)) ++candidate;
  const next = String(candidate).padStart(3, '0');
  if (next.length >= 10) {
    return { problem: `${ledger} contains the record id D-${maxText}, and the next identity after it would be D-${next} \u2014 longer than the 9 digits a record id may carry.${tail}` };
  }
  return { id: 'D-' + next };
}

/** What every later reader sees of the record `id` in a ledger text: `{ ok, problems, record }`. */
export function lookupRecord(text, id, renderedUntil, now) {
  const body = text.replace(/^\ufeff+/, '');
  const reading = readLedger(body);
  const { fields } = reading;
  const key = identityKey(id);
  const problems = [];
  for (const d of reading.diagnostics) {
    if (d.id !== null && identityKey(d.id) === key) problems.push({ kind: d.kind, detail: d.detail });
  }
  const taken = fields.filter((r) => identityKey(r.id) === key);
  if (taken.length === 0 && problems.length === 0) problems.push({ kind: 'record-not-read', detail: `${id} is not read as a record anywhere in the file.` });
  const spelled = rawRecordHeadings(body).filter((head) => identityKey(head.id) === key).length;
  if (spelled > 1) {
    problems.push({ kind: 'record-id-spelled-twice', detail: `${id} is already spelled as a record heading elsewhere in the file \u2014 inside a region no reader shows, or as a second record \u2014 so a record written under it would share its identity. Run \`node tools/brain/check-record.mjs\` and resolve the existing heading first.` });
  }
  let record = null;
  if (taken.length === 1) {
    record = taken[0];
    if (record.status === 'locked') {
      const binding = bindingAmong(fields, now).some((r) => identityKey(r.id) === key);
      const until = renderedUntil === '' ? record.until : renderedUntil;
      if (!binding && !hasLapsed(until, now)) {
        problems.push({ kind: 'record-not-binding', detail: `${id} would be read as a locked record and still not bind \u2014 an ambiguous id, a supersession cycle, or an end date nobody can read. Run \`node tools/brain/check-record.mjs\` for exactly which.` });
      }
    }
  }
  return { ok: problems.length === 0, problems, record, fields };
}

function readLedgerText(path) {
  const stat = lstatSync(path);
  if (!stat.isFile()) throw Object.assign(new Error('not a regular file'), { code: stat.isDirectory() ? 'EISDIR' : 'EINVAL' });
  return readFileSync(path, 'utf8');
}

function ioWord(error) {
  const code = error?.code;
  const word = code === 'ENOENT' ? 'ENOENT' : code === 'EACCES' || code === 'EPERM' ? 'EPERM' : code === 'ENOTDIR' ? 'ENOTDIR' : 'unknown';
  return `${word}: ${error?.message ?? 'unknown error'}`;
}

function limitRefusalText(active, limit, ledger) {
  const a = String(active);
  const l = String(limit);
  return [
    `This repository already holds ${a} active binding commitment(s), and the limit for this`,
    `pre-1.0 product is ${l}. Recording this one would make ${active + 1}, so it was refused.`,
    ``,
    `  NOTHING was written. The ledger is byte-for-byte what it was, no agent surface was refreshed,`,
    `  and all ${a} commitment(s) you already hold are still in force and still carried exactly`,
    `  as before. Nothing has been dropped, hidden or summarised away.`,
    ``,
    `  This is a bound on what Morvik can honestly promise, not a judgement about this repository.`,
    `  Reaching ${l} is a lawful state and not a fault \u2014 a repository at the limit is working.`,
    `  Beyond the current bounded model this product cannot guarantee that every commitment you hold`,
    `  is genuinely in front of the next agent at the point of work, and recording one more would mean`,
    `  holding you to something the product could not stand behind. Refusing is the honest answer;`,
    `  accepting it and quietly failing to carry it is not.`,
    ``,
    `  What a person with standing can do \u2014 and each of these actually changes the count:`,
    ``,
    `    SUPERSEDE       Record this commitment with \`--supersedes D-NNN\`, naming an ACTIVE commitment`,
    `                    it replaces. The predecessor stays in the file and stays legible, the new one`,
    `                    is admitted, and the active count does not move \u2014 so this is the remedy that`,
    `                    works immediately, at the limit, every time. Superseding a record that is not`,
    `                    in force would still make one more and is refused; a name that matches no`,
    `                    record is refused before anything is counted.`,
    `    LET LAPSE       A commitment recorded with \`--until <date>\` leaves the active set when that`,
    `                    date passes \u2014 set by the person who made it, and then named as lapsed, never`,
    `                    dropped. There is no command that expires an existing commitment now, so this`,
    `                    frees a place when a date already set arrives, not on demand.`,
    `    RETIRE BY HAND  The ledger is yours to edit. Taking a commitment out of force in the file \u2014`,
    `                    the product invites exactly this \u2014 frees its place, and its text stays legible`,
    `                    as history.`,
    ``,
    `  What does NOT make room, and is not offered here as if it did:`,
    `    - Settling a conflict (rival successors, a supersession cycle, a duplicated id) frees no`,
    `      place: a conflicted group binds nothing, so resolving it makes the survivor bind and the`,
    `      count go UP, not down \u2014 at the limit the resolving record is itself refused. Settle a`,
    `      conflict because it is a conflict, shown in the record and by \`check:record\`, not to make room.`,
    `    - Narrowing a commitment's scope changes how many bytes it costs on a surface, not whether it`,
    `      counts: a narrower commitment is still one commitment.`,
    ``,
    `  A separate setting, \`presenceLimit\` in tools/brain/brain-kit.json (a whole number, 1 to 100), governs how`,
    `  many of your in-force commitments each agent surface carries each turn. It does NOT change this`,
    `  admission limit of ${l}, and raising it carries more onto every surface at a real cost in`,
    `  UTF-8 bytes per turn \u2014 the full set is tens of kilobytes per surface and scales with how much`,
    `  each record says \u2014 so it is a presence-budget choice, not a way past this limit.`,
    ``,
    `  Morvik will not choose for you, and it recommends deleting nothing: none of the acts above`,
    `  removes a single line from ${ledger}, and this product has no act that erases a commitment.`,
  ].join('\n');
}

// The ledger's text under the lock, or the refusal when it cannot be read or is no longer the record.
function readUndamaged(ledgerPath, ledger) {
  let before;
  try {
    before = readLedgerText(ledgerPath);
  } catch (error) {
    return { refusal: refusal('failed', 'unreadable', `could not read ${ledger}: ${ioWord(error)}. NOTHING was recorded.`) };
  }
  const damage = diagnoseLedgerDamage(before, ledger);
  if (damage?.fatal) return { refusal: refusal('failed', 'record-damaged', damage.detail + ' NOTHING was recorded.') };
  return { before };
}

function writeUnderLock(repository, ledgerPath, ledger, record) {
  const read = readUndamaged(ledgerPath, ledger);
  if (read.refusal) return read.refusal;
  const { before } = read;
  const { fields: records } = readLedger(before);
  for (const named of record.supersedesList ?? []) {
    const target = canonicalDecisionId(named);
    const found = records.find((r) => canonicalDecisionId(r.id) === target);
    if (!found && record.kind === 'retirement') {
      return refusal('refused', 'no-such-commitment', `${named} is not in ${ledger}. A retirement of something never committed would record the fulfilment of a position the organisation never held.`);
    }
    if (!found) {
      return refusal('refused', 'no-such-commitment', `${named} is not in ${ledger}. Superseding something that was never committed would record a change to a position the organisation never held.`);
    }
    if (record.kind === 'retirement' && !activeAmong(records, record.at).some((r) => canonicalDecisionId(r.id) === target)) {
      return refusal('refused', 'not-in-force', `${named} is in ${ledger} but is not a commitment in force (it is proposed, superseded, retired, lapsed, contested or not governed). Only a commitment in force can be fulfilled; nothing was recorded.`);
    }
  }
  const next = nextDecisionId(before, ledger);
  if (next.problem) return refusal('failed', 'id-ceiling', next.problem);
  const ending = before.includes('\r\n') ? '\r\n' : '\n';
  const separator = before.endsWith(ending) ? '' : ending;
  const after = before + separator + renderRecord(next.id, record).replace(/\n/g, ending);
  const foresight = lookupRecord(after, next.id, record.until, record.at);
  if (!foresight.ok) return refusal('failed', 'record-would-not-be-read', foresight.problems[0].detail + ' Nothing has been written.');
  const active = bindingAmong(records, record.at).length;
  const would = bindingAmong(foresight.fields, record.at).length;
  if (would > COMMITMENT_LIMIT && would > active) {
    return { ...refusal('refused', 'commitment-limit-reached', limitRefusalText(active, COMMITMENT_LIMIT, ledger)), active, limit: COMMITMENT_LIMIT, would };
  }
  let written;
  try {
    written = writeFileGuarded(ledgerPath, after, before, repository);
  } catch (error) {
    return refusal('failed', 'unwritable', `could not write ${ledger}: ${ioWord(error)}. NOTHING was recorded.`);
  }
  if (written === 'contended') {
    return refusal('failed', 'write-contended', `${ledger} changed underneath this write (another write landed first), so NOTHING was recorded \u2014 re-run.`);
  }
  let back = '';
  try {
    back = readLedgerText(ledgerPath);
  } catch {}
  if (!back.startsWith(before)) return refusal('failed', 'not-append-only', 'the record changed under this write, so NOTHING can be trusted as recorded. Re-run.');
  const verdict = back === after ? foresight : lookupRecord(back, next.id, record.until, record.at);
  if (verdict.ok && verdict.record) {
    const recorded = { ok: true, outcome: 'recorded', id: next.id, file: ledger };
    const problem = writeCaptureWitness(repository, verdict.record);
    if (problem) recorded.witnessProblem = problem;
    return recorded;
  }
  const detail = verdict.problems[0]?.detail ?? '';
  try {
    if (writeFileGuarded(ledgerPath, before, back, repository) === 'written' && readLedgerText(ledgerPath) === before) {
      return refusal('failed', 'record-not-read-back', `${detail} The write was undone, so NOTHING is recorded.`);
    }
  } catch {}
  return refusal('unresolved', 'record-unresolved', `${detail} The record WAS written to ${ledger} and could not be undone \u2014 look at it before recording anything else.`);
}

/**
 * The capture act: admits the request, and under the brain lock appends the record to the ledger
 * and reads it back. The report: `{ ok, outcome, id, file }` or `{ ok: false, outcome, code, reason }`.
 */
export function captureAct(repository, input, instant = null) {
  const ledger = governedRecordPath(repository);
  const admitted = admitCapture(input);
  if (admitted.refusal) return admitted.refusal;
  const ledgerPath = join(repository, ledger);
  try {
    const stat = lstatSync(ledgerPath);
    if (stat.isSymbolicLink()) {
      return refusal('refused', 'escapes-repository', `${ledger} is a symbolic link or junction; refusing to write through it \u2014 it could point at a ledger outside this repository. Remove the link (or point it inside the repo) and re-run.`);
    }
    if (!stat.isDirectory() && stat.nlink > 1) {
      return refusal('refused', 'escapes-repository', `${ledger} is a hard link (it shares its contents with another name for the same file, which may be outside this repository). Remove the link and re-run.`);
    }
  } catch {
    return refusal('absent', 'no-governed-record', `${ledger} does not exist here, so this repository has no governed record to write to. Re-run the scaffolder from your copy of the kit: node <path-to-kit>/scripts/brain-init.mjs .`);
  }
  try {
    const report = governedOperation(repository, () => {
      const written = writeUnderLock(repository, ledgerPath, ledger, admitted.record);
      // A binding record is carried to the agent surfaces under the same hold of the lock.
      // A retirement takes commitments out of force, so the surfaces are refreshed after one too.
      const changesBinding = admitted.record.status === 'locked' || admitted.record.status === 'retirement';
      if (written.ok && changesBinding && instant !== null) afterBindingCapture(repository, written, instant);
      return written;
    });
    return report.ok ? { ...report, record: { status: admitted.record.status } } : report;
  } catch (error) {
    if (error instanceof LockRefusal) return refusal('failed', 'write-contended', error.sentence);
    throw error;
  }
}

// The refresh of the surfaces after a binding record is written, and whether the block carries it.
function afterBindingCapture(repository, report, instant) {
  report.refresh = refreshSurfaces(repository, instant);
  if (report.refresh.outcome === 'failed' && report.refresh.error) return;
  try {
    const reading = governedRecords(repository, instant);
    const ids = (reading.commitments ?? []).map((r) => r.id);
    report.presence = presenceOf(report.id, ids, reading.presenceLimit);
  } catch (error) {
    if (!(error instanceof UnfaithfulRefresh)) throw error;
  }
}

// ---------------------------------------------------------------------------------------------
// The return of a commitment: a note that a recorded commitment was present in later work.

function isBoundedId(key) {
  return /^D-[0-9]{1,9}$/.test(key);
}

function returnCount(text, wanted) {
  const want = identityKey(wanted);
  let count = 0;
  for (const h of readLedger(text).scan.headings) {
    if (h.inert || Array.from(h.text).length < 10 || h.text.slice(0, 10).toLowerCase() !== 'return of ') continue;
    const rest = h.text.slice(10);
    let end = 0;
    while (end < rest.length && !isJsSpace(rest[end])) ++end;
    const id = ledgerCompareKey(plainInlineText(rest.slice(0, end)));
    if (isBoundedId(id) && identityKey(id) === want) ++count;
  }
  return count;
}

const acceptedOrNotStated = (value) => (value === '' ? '\u2014 not stated \u2014' : value);

function returnUnderLock(repository, ledgerPath, ledger, request, wantedKey) {
  const read = readUndamaged(ledgerPath, ledger);
  if (read.refusal) return read.refusal;
  const { before } = read;
  const want = canonicalDecisionId(wantedKey);
  const found = readLedger(before).fields.find((r) => {
    const id = canonicalDecisionId(r.id);
    return id !== null && id === want;
  });
  if (!found) return refusal('refused', 'no-such-commitment', `${wantedKey} is not in ${ledger}. A return of something never committed is not evidence.`);
  let why = '';
  if (found.position.toLowerCase().startsWith('(replace me)')) why = "it is the scaffolder's `(replace me)` placeholder";
  else if (found.status !== 'locked') why = `it is \`${found.status}\`, not a locked commitment`;
  else if (!isStructurallyGoverned(found)) why = 'it is not structurally governed (a forged or ungoverned row)';
  if (why !== '') {
    return refusal('refused', 'not-a-commitment', `${wantedKey} is in ${ledger} but ${why}. A return of something that was never committed is not evidence, it is invention.`);
  }
  const ending = before.includes('\r\n') ? '\r\n' : '\n';
  const block = `\n### Return of ${wantedKey} \u2014 ${captureText(request.at)}\n\n- **Observed:** the commitment was present in later work without being sought.\n- **Accepted by the person:** ${acceptedOrNotStated(request.accepted)}\n- **Noted by:** ${acceptedOrNotStated(captureText(request.by))}\n`;
  const after = before + (before.endsWith(ending) ? '' : ending) + block.replace(/\n/g, ending);
  const expected = returnCount(before, wantedKey) + 1;
  if (returnCount(after, wantedKey) !== expected) {
    return refusal('failed', 'return-would-not-be-read', `the end of ${ledger} lies inside an unterminated code fence, an unclosed comment or a raw HTML block, so a return noted there would be read by nobody. Close that construct first. NOTHING was recorded.`);
  }
  let written;
  try {
    written = writeFileGuarded(ledgerPath, after, before, repository);
  } catch (error) {
    return refusal('failed', 'unwritable', `could not write ${ledger}: ${ioWord(error)}. NOTHING was recorded.`);
  }
  if (written === 'contended') return refusal('failed', 'write-contended', `${ledger} changed underneath this write, so NOTHING was recorded \u2014 re-run.`);
  let back = '';
  try {
    back = readLedgerText(ledgerPath);
  } catch {}
  if (!back.startsWith(before)) return refusal('failed', 'not-append-only', 'the record changed under this write, so NOTHING can be trusted as recorded. Re-run.');
  if (returnCount(back, wantedKey) === expected) return { ok: true, outcome: 'return-recorded', id: wantedKey, file: ledger };
  try {
    if (writeFileGuarded(ledgerPath, before, back, repository) === 'written' && readLedgerText(ledgerPath) === before) {
      return refusal('failed', 'return-not-read-back', `the return of ${wantedKey} could not be read back as written. The write was undone, so NOTHING is recorded.`);
    }
  } catch {}
  return refusal('unresolved', 'return-unresolved', `the return of ${wantedKey} was written to ${ledger}, could not be read back as written, and could not be undone \u2014 look at it before recording anything else.`);
}

/** Notes the return of a recorded commitment at the end of the ledger, under the brain lock. */
export function recordReturn(repository, request) {
  const ledger = governedRecordPath(repository);
  for (const [flag, value] of [['--returned', request.returned], ['--by', request.by], ['--accepted', request.accepted]]) {
    const unsafe = unsafeText(value);
    if (unsafe) return refusal('refused', 'unsafe-text-' + unsafe[0], `${flag} contains ${unsafe[1]} NOTHING was recorded.`);
  }
  const wantedKey = ledgerCompareKey(captureText(request.returned));
  if (!isBoundedId(wantedKey)) {
    return refusal('refused', 'bad-id', `--returned expects a commitment id such as D-002; got '${request.returned === '' ? 'undefined' : request.returned}'.`);
  }
  if (request.accepted !== '' && request.accepted !== 'yes' && request.accepted !== 'no') {
    return refusal('refused', 'accepted-unknown', '--accepted must be `yes` or `no`; omit it if the person said nothing.');
  }
  const ledgerPath = join(repository, ledger);
  try {
    lstatSync(ledgerPath);
  } catch {
    return refusal('absent', 'no-governed-record', `${ledger} does not exist here.`);
  }
  try {
    return governedOperation(repository, () => returnUnderLock(repository, ledgerPath, ledger, request, wantedKey));
  } catch (error) {
    if (error instanceof LockRefusal) return refusal('failed', 'write-contended', error.sentence);
    throw error;
  }
}

/**
 * What the notes of returns in the ledger show: for every commitment recorded through the capture
 * act, how often it was noted as returning in later work and whether the person accepted it.
 */
export function returnEvidence(repository) {
  const ledger = governedRecordPath(repository);
  const read = readUndamaged(join(repository, ledger), ledger);
  if (read.refusal) return read.refusal;
  const { before } = read;
  const reading = readLedger(before);
  const captured = reading.fields.filter((r) => r.captured && r.status === 'locked' && isStructurallyGoverned(r));
  const byId = new Map(captured.map((r) => [canonicalDecisionId(r.id), { id: r.id, returns: 0, accepted: 0, declined: 0, unstated: 0 }]));
  const lines = reading.scan.lines;
  const headings = reading.scan.headings.filter((h) => !h.inert);
  headings.forEach((h, k) => {
    if (h.text.slice(0, 10).toLowerCase() !== 'return of ') return;
    const rest = h.text.slice(10);
    let end = 0;
    while (end < rest.length && !isJsSpace(rest[end])) ++end;
    const id = ledgerCompareKey(plainInlineText(rest.slice(0, end)));
    if (!isBoundedId(id)) return;
    const entry = byId.get(canonicalDecisionId(id));
    if (!entry) return;
    ++entry.returns;
    const last = k + 1 < headings.length ? headings[k + 1].heading.lineIndex : lines.count;
    let answer = '';
    for (let i = h.heading.endLineIndex + 1; i < last; ++i) {
      const m = /^\s*-\s+\*\*Accepted by the person:\*\*\s*(.*)$/.exec(lines.text(i));
      if (m) {
        answer = trimJs(m[1]).toLowerCase();
        break;
      }
    }
    if (answer === 'yes') ++entry.accepted;
    else if (answer === 'no') ++entry.declined;
    else ++entry.unstated;
  });
  const commitments = [...byId.values()];
  const returned = commitments.filter((c) => c.returns > 0);
  const sum = (key) => commitments.reduce((n, c) => n + c[key], 0);
  return {
    ok: true, outcome: 'evidence', file: ledger, captured: commitments.length, returned: returned.length,
    returns: sum('returns'), accepted: sum('accepted'), declined: sum('declined'), unstated: sum('unstated'), commitments,
  };
}

function evidenceText(e) {
  const lines = [`What ${e.file} shows of its recorded commitments returning in later work:`, ''];
  if (e.captured === 0) {
    lines.push('  No commitment has been recorded through the capture act yet, so there is nothing to show.');
    return lines.join('\n') + '\n';
  }
  lines.push(`  ${e.returned} of ${e.captured} commitment(s) recorded through the capture act were noted as returning, ${e.returns} time(s) in all.`);
  lines.push(`  The person accepted it ${e.accepted} time(s), declined it ${e.declined} time(s), and said nothing ${e.unstated} time(s).`);
  for (const c of e.commitments) if (c.returns) lines.push(`  - ${c.id}: returned ${c.returns} time(s); accepted ${c.accepted}, declined ${c.declined}, not stated ${c.unstated}`);
  lines.push('');
  lines.push(e.returns === 0
    ? '  So far the answer is no: nothing recorded here has been noted as answering a later question.'
    : e.accepted === 0
      ? '  So far the answer is no: what returned was never accepted by the person it was returned to.'
      : '  So far the answer is yes: recorded commitments came back in later work and were accepted.');
  return lines.join('\n') + '\n';
}

// ---------------------------------------------------------------------------------------------
// The capture witness: a keyed digest of the new record's authority fields, stored in the install
// stamp beside the install's key, so later readings tell a captured record from one typed by hand.

function witnessText(parts) {
  return parts.map((part) => trimJs(collapseJs(part.normalize('NFC')))).join('\u001f');
}

function witnessDigest(key, parts) {
  return createHmac('sha256', Buffer.from(key, 'utf8')).update(witnessText(parts), 'utf8').digest('hex');
}

/** The witness entry of a record under `key`, as the engine writes it (scheme 2). */
export function witnessOf(key, r) {
  const id = identityKey(r.id);
  const sup = r.supersedes.join(',');
  return {
    v: 2,
    x: witnessDigest(key, [id, r.statusRaw, r.warrantRaw]),
    u: r.until,
    sup,
    a: witnessDigest(key, [id, r.by, r.standing]),
    p: witnessDigest(key, [id, r.status, r.warrant, r.at, r.until, sup, r.position]),
    s: r.status,
    w: r.warrant,
  };
}

// Whether a JSON text (already known to parse) declares a key twice in one object.
function hasRepeatedKeys(text) {
  const stack = [];
  let expectKey = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      const top = stack[stack.length - 1];
      if (expectKey && top) {
        const name = JSON.parse(text.slice(i, j + 1));
        if (top.has(name)) return true;
        top.add(name);
      }
      expectKey = false;
      i = j;
    } else if (c === '{') {
      stack.push(new Set());
      expectKey = true;
    } else if (c === '[') {
      stack.push(null);
    } else if (c === '}' || c === ']') {
      stack.pop();
    } else if (c === ',') {
      expectKey = stack[stack.length - 1] instanceof Set;
    }
  }
  return false;
}

/** Writes the new record's witness into the install stamp; the problem, or null when it is written or there is no stamp. */
export function writeCaptureWitness(repository, record) {
  const stampText = installStampPathText;
  const path = installStampPath(repository);
  let stat;
  try {
    stat = lstatSync(path);
  } catch {
    return null;
  }
  if (stat.isSymbolicLink() || (!stat.isDirectory() && stat.nlink > 1)) {
    return `${stampText} is a link (or a second name for another file), and this product does not write through one`;
  }
  // A kit folder that is a link to a folder elsewhere puts the stamp outside the repository.
  const rootAt = resolvedAncestor(repository);
  const folderAt = resolvedAncestor(dirname(path));
  if (rootAt !== null && folderAt !== null && folderAt !== rootAt && !folderAt.startsWith(rootAt.endsWith(sep) ? rootAt : rootAt + sep)) {
    return `${stampText} would be written outside the repository`;
  }
  if (!stat.isFile()) return `${stampText} could not be read (EISDIR)`;
  for (let attempt = 1; attempt <= 6; ++attempt) {
    let bytes;
    try {
      bytes = readFileSync(path, 'utf8');
    } catch (error) {
      return `${stampText} could not be read (${error.code ?? 'unknown'})`;
    }
    const marks = /^\ufeff*/.exec(bytes)[0];
    const body = bytes.slice(marks.length);
    let stamp;
    try {
      stamp = JSON.parse(body);
    } catch {
      stamp = undefined;
    }
    if (stamp === null || typeof stamp !== 'object' || Array.isArray(stamp)) {
      return `${stampText}${bytes === '' ? ' is empty' : ' is not a JSON object'}, so it cannot be read as this install's record`;
    }
    if ((stat.mode & 0o222) === 0) return `${stampText} is read-only (EPERM), so this run cannot record anything in it. Make it writable and re-run.`;
    if (hasRepeatedKeys(body)) {
      return `${stampText} could not take it: The file on disk declares the same key more than once. A JSON reader keeps only the last one, and rewriting the file would silently discard the earlier text you wrote, so it was refused before anything was written. Remove the duplicate key and re-run.`;
    }
    const kept = stamp.captureWitnessKey;
    const key = typeof kept === 'string' && kept.length >= 32 ? kept : randomBytes(32).toString('hex');
    const id = record.id;
    const existing = stamp.captureWitness;
    const table = existing !== null && typeof existing === 'object' ? { ...existing } : {};
    table[id] = witnessOf(key, record);
    stamp.captureWitnessKey = key;
    stamp.captureWitness = table;
    const text = marks + JSON.stringify(stamp, null, 2) + '\n';
    try {
      if (writeFileGuarded(path, text, bytes, repository) === 'written') return null;
    } catch (error) {
      return `${stampText} could not take it: ${error.code ?? 'unknown'}`;
    }
  }
  return `${stampText} could not take it (concurrent-change)`;
}

const USAGE = `brain:correct \u2014 record a person's correction as a decision in the ledger.

  node tools/brain/brain-correct.mjs --source stated --about decision|constraint
      --product-said <what the product said> --now <what is now held> --by <who>
      [--standing <their standing>] [--why <reason>] [--when <where it applies>]
      [--supersedes D-NNN[,D-NNN...]] [--until YYYY-MM-DD] [--effort low|moderate|high]
      [--useful yes|no|unknown] [--separate-act] [--at <instant>] [--json]
  node tools/brain/brain-correct.mjs --evidence [--json]
  node tools/brain/brain-correct.mjs --returned D-NNN [--accepted yes|no] [--by <who>] [--json]
  node tools/brain/brain-correct.mjs --source stated --retires D-NNN[,D-NNN...] --fulfilled <what fulfilled it>
      --by <who> --standing <their standing> [--why <reason>] [--when <where it applies>] [--json]

A record with --standing binds (locked); without it, it is a proposal that informs. --supersedes
may name several commitments, in one value or given again; the record replaces each of them.
--retires records that commitments in force were fulfilled, which takes them out of force; nothing
is deleted.
--evidence prints what the notes of returns show: how often recorded commitments came back in
later work and whether they were accepted, including when the answer is no.
--root <repo> records in another folder of the repository you are in (another repository only
with --allow-foreign-root).
`;

// The nearest folder at or above `folder` that holds a repository, or null.
function repositoryOf(folder) {
  for (let at = folder; ; at = dirname(at)) {
    for (const marker of ['.git', '.hg', '.svn']) if (existsSync(join(at, marker))) return at;
    if (dirname(at) === at) return null;
  }
}

function resolvedFolder(path) {
  const absolute = resolve(path);
  try {
    return realpathSync(absolute);
  } catch {
    return absolute;
  }
}

// The repository a capture records into: the one it runs in, or the folder --root names when that
// is the same repository (another one only with --allow-foreign-root).
function captureRoot(repository, requested, allowForeign) {
  if (requested === '') return { root: brainRootOrigin(repository) };
  const here = resolvedFolder(repository);
  const root = resolvedFolder(resolve(repository, requested));
  const hereRepo = repositoryOf(here);
  const rootRepo = repositoryOf(root);
  let same;
  if (hereRepo !== null && rootRepo !== null) same = hereRepo.toLowerCase() === rootRepo.toLowerCase();
  else if (hereRepo === null && rootRepo === null) {
    same = root === here || root.startsWith(here.endsWith(sep) ? here : here + sep) ||
      root.toLowerCase() === resolvedFolder(brainRootOrigin(here)).toLowerCase();
  } else same = false;
  if (!same && !allowForeign) {
    return {
      root: brainRootOrigin(repository),
      refusal: refusal('refused', 'foreign-root', `--root names ${root}, which is not in the repository you are working in (${here}). A correction is recorded only in the repository it was made in, so NOTHING was recorded. Run the command from inside that repository, or add --allow-foreign-root to record there on purpose.`),
    };
  }
  if (!same) process.stderr.write(`CROSSING A REPOSITORY BOUNDARY \u2014 you asked for this with --allow-foreign-root.\n\n  you are here : ${here}\n  recording in : ${root}\n\n`);
  return { root: brainRootOrigin(root) };
}

/** The capture command's exit codes. */
export const EXIT = Object.freeze({ recorded: 0, failed: 1, refused: 3, recordedNotWhole: 5 });

/** The command: reads the flags, performs the act, prints the report; the exit code. */
export function runCapture(words, repository = process.cwd()) {
  const json = words.includes('--json');
  const instant = new Date().toISOString();
  const read = readCaptureRequest(words, instant);
  if (read.help) {
    process.stdout.write(USAGE);
    return EXIT.recorded;
  }
  let report;
  const place = read.refused ? { root: brainRootOrigin(repository) } : captureRoot(repository, read.root ?? '', read.allowForeignRoot);
  const root = place.root;
  if (place.refusal) {
    report = place.refusal;
  } else if (read.refused) {
    report = refusal('refused', 'request-not-read', `${read.refused}. Nothing was written.`);
  } else if (read.evidence) {
    report = returnEvidence(root);
    if (report.ok) {
      process.stdout.write(json ? JSON.stringify(report) + '\n' : evidenceText(report));
      return EXIT.recorded;
    }
  } else if (read.returned) {
    report = recordReturn(root, read.returned);
  } else {
    report = captureAct(root, read.request, instant);
  }
  if (json) {
    process.stdout.write(JSON.stringify(report) + '\n');
  } else if (report.ok) {
    process.stdout.write(`Recorded ${report.id} in ${report.file}.\n`);
  } else {
    process.stderr.write(`Not recorded: ${report.reason}\n`);
  }
  if (report.ok) return report.witnessProblem || !carriedWhole(report) ? EXIT.recordedNotWhole : EXIT.recorded;
  return report.outcome === 'refused' || report.outcome === 'absent' ? EXIT.refused : EXIT.failed;
}

const installStampPathText = 'tools/brain/brain-kit.json';

// Whether a recorded capture stands on every surface as the engine grades it: a refresh that did
// not complete, or one that wrote blocks leaving the new record past the bound, needs attention.
function carriedWhole(report) {
  const over = report.presence?.overBound ?? false;
  if (!report.refresh) return !over;
  if (!report.refresh.complete) return false;
  if (!report.refresh.refreshed.length) return true;
  return !over;
}


function runsAsCommand() {
  try {
    return process.argv[1] !== undefined && realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (runsAsCommand()) process.exitCode = runCapture(process.argv.slice(2));
