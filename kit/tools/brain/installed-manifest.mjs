// Who owns each file name under tools/brain/: the kit's own files by role, the customer's, the
// install record and the machine's runtime state. The same table the engine carries.

const KINDS = new Map([
  ['brain-adopt.mjs', 'command'],
  ['brain-check-updates.mjs', 'command'],
  ['brain-correct.mjs', 'command'],
  ['brain-skills.mjs', 'command'],
  ['brain-status.mjs', 'command'],
  ['brain-upgrade.mjs', 'command'],
  ['brain-version.mjs', 'command'],
  ['check-brain.mjs', 'command'],
  ['check-no-versioning.mjs', 'command'],
  ['check-record.mjs', 'command'],
  ['check-references.mjs', 'command'],
  ['check-regions.mjs', 'command'],
  ['check-skills-router.mjs', 'command'],
  ['check-structure.mjs', 'command'],
  ['refs-radius.mjs', 'command'],
  ['skills-router.cjs', 'command'],
  ['agent-surfaces.mjs', 'engine'],
  ['authority-registry.mjs', 'engine'],
  ['brain-activation.mjs', 'engine'],
  ['brain-corpus.mjs', 'engine'],
  ['brain-guards.mjs', 'engine'],
  ['customer-write.mjs', 'engine'],
  ['derivation-graph.mjs', 'engine'],
  ['filesystem-authority.mjs', 'engine'],
  ['governed-operation.mjs', 'engine'],
  ['installed-manifest.mjs', 'engine'],
  ['ledger-grammar.mjs', 'engine'],
  ['output-authority.mjs', 'engine'],
  ['reference-graph.mjs', 'engine'],
  ['repository-intelligence.mjs', 'engine'],
  ['skills.mjs', 'engine'],
  ['update-check.mjs', 'engine'],
  ['upgrade-verdicts.mjs', 'engine'],
  ['agent-surfaces.d.mts', 'type-declaration'],
  ['brain-activation.d.mts', 'type-declaration'],
  ['brain-corpus.d.mts', 'type-declaration'],
  ['brain-correct.d.mts', 'type-declaration'],
  ['brain-guards.d.mts', 'type-declaration'],
  ['customer-write.d.mts', 'type-declaration'],
  ['derivation-graph.d.mts', 'type-declaration'],
  ['filesystem-authority.d.mts', 'type-declaration'],
  ['governed-operation.d.mts', 'type-declaration'],
  ['installed-manifest.d.mts', 'type-declaration'],
  ['output-authority.d.mts', 'type-declaration'],
  ['reference-graph.d.mts', 'type-declaration'],
  ['repository-intelligence.d.mts', 'type-declaration'],
  ['skills.d.mts', 'type-declaration'],
  ['update-check.d.mts', 'type-declaration'],
  ['check-brain-aggregate.mjs', 'stage'],
  ['brain-kit.json', 'data'],
  ['reference-anchors.json', 'data'],
  ['.gitignore', 'metadata'],
  ['.update-cache.json', 'runtime-state'],
  ['.upgrade-journal.json', 'runtime-state'],
  ['.init-journal.json', 'runtime-state'],
  ['.adopt-journal.json', 'runtime-state'],
  ['.upgrade-backup', 'runtime-state'],
  ['skills-router.js', 'retired'],
]);

/** The normal form a text digest is taken of: one leading byte-order mark left out, and the CR of each CR LF. */
export const DIGEST_NORMALISATIONS = Object.freeze({ leadingMark: Object.freeze([0xef, 0xbb, 0xbf]), lineEnd: '\r\n' });

/** The fields of a custody rule: how the checks treat a file of the class, what the class is, and the act that ends a report about such a file (null for none). */
export const FILE_CUSTODY_FIELDS = Object.freeze(['gate', 'means', 'remedy']);

/** The custody rule of each class of file under tools/brain/, by class. */
export const FILE_CUSTODY = Object.freeze(Object.fromEntries([
  ['product', 'verify', 'a file this kit ships and owns whole; a difference from its record is reported, and the remedy is the kit\'s own copy', 'Restore the file from your copy of the kit or from version control; or delete it and re-run the scaffolder \u2014 it restores a missing tool it owns and re-records it.'],
  ['customer-declared', 'declared-reported', 'a product file you keep a changed copy of, recorded in the install record; every operation preserves it, and brain:check reports it until the kit copy is restored \u2014 by design', 'Delete the file and re-run the scaffolder to take the kit\'s copy back, or restore it from your copy of the kit or version control \u2014 the report ends when the kit copy is restored.'],
  ['customer-data', 'report', 'a declared data file whose custody is yours; its record makes a change visible, and a change is yours \u2014 reported, never treated as tampering', null],
  ['customer-data-declared', 'declared-exempt', 'a declared customer-custody data file you recorded as yours; the declaration ends the note', null],
  ['customer-file', 'note', 'a file no declared class claims: yours outright \u2014 noted so it is not invisible, never compared, never counted against the install', null],
  ['install-record', 'record-state', 'the install record itself; judged by manifest state as a whole, and field by field by its declared ownership table', null],
  ['runtime-state', 'excluded', 'per-machine state the kit writes after first use; never in the manifest, never an integrity question', null],
  ['retired', 'note', 'an entry point this kit RETIRED \u2014 an obsolete product copy with a declared successor, no longer part of any install', 'Run `node tools/brain/brain-upgrade.mjs --apply --from <the copy of the kit you installed from>` to retire the recorded copy \u2014 from the copy, nothing is fetched \u2014 or remove the file yourself if you copied it in. If your .claude/settings.json registers a hooks copy of it, copy the successor from tools/brain/ into .claude/hooks/ and re-point the settings \u2014 they are yours, and this product never edits them.'],
].map(([custody, ...values]) => [custody, Object.freeze(Object.fromEntries(FILE_CUSTODY_FIELDS.map((field, i) => [field, values[i]])))])));

/** The role of a bare file name under tools/brain/, or null for a name the kit never had. */
export function kitFileKind(name) {
  return KINDS.get(name) ?? null;
}

/** Who owns a file name, given the names the install record lists as the customer's. */
export function classifyKitFile(name, customerOwned = []) {
  const kind = kitFileKind(name);
  if (kind === null) return 'customer-file';
  if (kind === 'retired' || kind === 'runtime-state') return kind;
  if (name === 'brain-kit.json') return 'install-record';
  const listed = Array.isArray(customerOwned) && customerOwned.includes(name);
  if (name === 'reference-anchors.json') return listed ? 'customer-data-declared' : 'customer-data';
  return listed ? 'customer-declared' : 'product';
}

/**
 * The custody of a file name: its role, its owner, and whether the kit's release identity
 * answers for it (the kit's own files and those the customer declared as theirs).
 */
export function fileCustody(name, { customerOwned = [] } = {}) {
  const owner = classifyKitFile(name, customerOwned);
  return {
    name,
    kind: kitFileKind(name),
    owner,
    rule: { releaseClaim: owner === 'product' || owner === 'customer-declared' },
  };
}

/** The kit's file names of one role, in the table's order. */
export const filesOfKind = (kind) => Object.freeze([...KINDS].filter(([, k]) => k === kind).map(([name]) => name));
const ofKind = filesOfKind;

/** The roles whose files are the kit's entry points: what a person or the check starts. */
export const ENTRY_POINT_MODULE_KINDS = Object.freeze(['command', 'stage']);

/** The names the kit once shipped and no longer does. */
export const RETIRED_ENTRY_POINTS = ofKind('retired');

/** The kit's executable entry points, the stage the check starts, its data files and its type declarations. */
export const SHIPPED_COMMANDS = ofKind('command');
export const SHIPPED_STAGES = ofKind('stage');
export const SHIPPED_DATA = Object.freeze(['reference-anchors.json', 'brain-kit.json']);
export const SHIPPED_TYPES = ofKind('type-declaration');

/** Every file the kit declares it ships under tools/brain/ but its engines: commands, stages, data, type declarations. */
export function declaredFiles() {
  return [...SHIPPED_COMMANDS, ...SHIPPED_STAGES, ...SHIPPED_DATA, ...SHIPPED_TYPES];
}
