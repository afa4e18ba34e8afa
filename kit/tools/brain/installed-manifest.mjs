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
