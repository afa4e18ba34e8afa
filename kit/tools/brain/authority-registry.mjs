// The kit's registry of authorities: each shared rule its modules declare (a frozen table, a state
// list, the function that reads them), the module that declares it and the module that must use
// it. A rule nobody reads any more has silently stopped being enforced, so the check re-proves
// every row against the code installed: the consumer, its comments blanked, must still use what it
// is said to read, and name the authority itself unless it reads it only through that.
//
// The engine builds its own copy of this table from this file when it is built, one row a line in
// the form below; keep that form.

import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const KIT_FILE_LIMIT = 16 << 20;

/** The authorities: name, module (declares it), consumer (must use it), reads (what it uses), viaOnly (why it never names it). */
export const AUTHORITIES = Object.freeze([
  { name: 'DIAGNOSTIC_KINDS', module: 'ledger-grammar.mjs', consumer: 'agent-surfaces.mjs', reads: 'GRAMMAR_SEVERITY' },
  { name: 'INERT_KINDS', module: 'ledger-grammar.mjs', consumer: 'agent-surfaces.mjs', reads: 'record-inside-inert-region' },
  { name: 'VISIBILITY', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'regionVisibility' },
  { name: 'CM_WHITESPACE', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'cmTrim' },
  { name: 'PLACEMENT_REFUSED_VISIBILITY', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'PLACEMENT_REFUSED_VISIBILITY' },
  { name: 'managedRegionPlacement', module: 'ledger-grammar.mjs', consumer: 'agent-surfaces.mjs', reads: 'managedRegionPlacement' },
  { name: 'PLACEMENT_REASONS', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'PLACEMENT_REASONS' },
  { name: 'SEMANTIC_DIMENSIONS', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'isMaterialDimension' },
  { name: 'WITNESS_AXES', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'explainedDimensions' },
  { name: 'LEDGER_FIELD_DIMENSIONS', module: 'ledger-grammar.mjs', consumer: 'agent-surfaces.mjs', reads: 'LEDGER_FIELD_DIMENSIONS' },
  { name: 'MATERIAL_DIMENSIONS', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'isMaterialDimension' },
  { name: 'BLOCK_KINDS', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'BLOCK_KINDS' },
  { name: 'EXPIRY_KINDS', module: 'ledger-grammar.mjs', consumer: 'agent-surfaces.mjs', reads: 'untilKind' },
  { name: 'BINDING_FIELDS', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'duplicate-governance-field' },
  { name: 'documentRegions', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'documentRegions' },
  { name: 'REGION_MALFORMATIONS', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'REGION_MALFORMATIONS' },
  { name: 'expiry', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'expiry' },
  { name: 'AUTHORITY_CLASSES', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'AUTHORITY_CLASSES' },
  { name: 'LAYERS', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'LAYERS' },
  { name: 'LAYER_NAMES', module: 'brain-corpus.mjs', consumer: 'check-structure.mjs', reads: 'LAYER_NAMES' },
  { name: 'layerName', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'layerName' },
  { name: 'AUTHORITY_CLASS_NAMES', module: 'brain-corpus.mjs', consumer: 'repository-intelligence.mjs', reads: 'AUTHORITY_CLASS_NAMES' },
  { name: 'AUTHORITY_CLASS_STATES', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'AUTHORITY_CLASS_STATES' },
  { name: 'AUTHORITY_CLASS_FIELDS', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'AUTHORITY_CLASS_FIELDS' },
  { name: 'LAYER_FIELDS', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'LAYER_FIELDS' },
  { name: 'STANDINGS', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'STANDINGS' },
  { name: 'STANDING_NAMES', module: 'brain-corpus.mjs', consumer: 'check-structure.mjs', reads: 'STANDING_NAMES' },
  { name: 'standingName', module: 'brain-corpus.mjs', consumer: 'brain-guards.mjs', reads: 'standingName' },
  { name: 'standingRow', module: 'brain-corpus.mjs', consumer: 'repository-intelligence.mjs', reads: 'standingRow' },
  { name: 'STANDING_FIELDS', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'STANDING_FIELDS' },
  { name: 'AUTHORITY_GOVERNANCE', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'mayGovern' },
  { name: 'BRAIN_ROOT_DEFAULT', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'BRAIN_ROOT_DEFAULT' },
  { name: 'REQUIRED_AUTHORITY_FILES', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'authorityFile' },
  { name: 'GOVERNED_RECORD_NAME', module: 'brain-corpus.mjs', consumer: 'brain-correct.mjs', reads: 'GOVERNED_RECORD_NAME' },
  { name: 'ROOT_CONFIG_OUTCOMES', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'ROOT_CONFIG_OUTCOMES' },
  { name: 'brainRootName', module: 'brain-corpus.mjs', consumer: 'brain-correct.mjs', reads: 'brainRootName' },
  { name: 'AUTHORITY_CONSEQUENCES', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'AUTHORITY_CONSEQUENCES' },
  { name: 'isBlockingConsequence', module: 'brain-corpus.mjs', consumer: 'repository-intelligence.mjs', reads: 'isBlockingConsequence' },
  { name: 'consequenceRank', module: 'brain-corpus.mjs', consumer: 'repository-intelligence.mjs', reads: 'consequenceRank' },
  { name: 'requiredAuthorityRows', module: 'brain-corpus.mjs', consumer: 'repository-intelligence.mjs', reads: 'requiredAuthorityRows' },
  { name: 'authorityConsequence', module: 'brain-corpus.mjs', consumer: 'brain-corpus.mjs', reads: 'authorityConsequence' },
  { name: 'SPINE_MEMBER_NAMES', module: 'brain-corpus.mjs', consumer: 'reference-graph.mjs', reads: 'SPINE_MEMBER_NAMES' },
  { name: 'PLACEMENT_PROJECTION', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'PLACEMENT_PROJECTION' },
  { name: 'SURFACE_LIFECYCLE_STATES', module: 'agent-surfaces.mjs', consumer: 'brain-adopt.mjs', reads: 'SURFACE_LIFECYCLE_STATES' },
  { name: 'SURFACE_LIFECYCLE_TRANSITIONS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'lifecycleActionDeclared' },
  { name: 'LIFECYCLE_EVENTS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'SURFACE_LIFECYCLE_TRANSITIONS' },
  { name: 'LIFECYCLE_AUTHORITIES', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'SURFACE_LIFECYCLE_TRANSITIONS' },
  { name: 'LIFECYCLE_EVIDENCE', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'SURFACE_LIFECYCLE_TRANSITIONS' },
  { name: 'COVERAGE_TERMS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'COVERAGE_TERMS' },
  { name: 'PROJECTION_HEALTH', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'PROJECTION_HEALTH' },
  { name: 'COVERAGE_ATTRIBUTION', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'COVERAGE_ATTRIBUTION' },
  { name: 'COVERAGE_READINGS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'COVERAGE_READINGS' },
  { name: 'COVERAGE_FINDING_KIND', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'COVERAGE_FINDING_KIND' },
  { name: 'consentExplains', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'consentExplains' },
  { name: 'SURFACE_FINDING_CLASS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'SURFACE_FINDING_CLASS' },
  { name: 'SURFACE_GOVERNANCE', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'SURFACE_GOVERNANCE' },
  { name: 'SURFACE_ORIGIN_ARMS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'SURFACE_ORIGIN_ARMS' },
  { name: 'PROVENANCE_ANNOTATIONS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'PROVENANCE_ANNOTATIONS' },
  { name: 'SURFACE_ID_RULE', module: 'agent-surfaces.mjs', consumer: 'brain-adopt.mjs', reads: 'SURFACE_ID_RULE' },
  { name: 'SURFACE_FINDING_SEVERITY', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'surfaceSeverity' },
  { name: 'PRESENCE_CONSTANTS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'preambleIntact' },
  { name: 'PRESENCE_OPENERS', module: 'agent-surfaces.mjs', consumer: 'agent-surfaces.mjs', reads: 'preambleIntact' },
  { name: 'identityKey', module: 'brain-correct.mjs', consumer: 'brain-correct.mjs', reads: 'identityKey' },
  { name: 'EXIT', module: 'brain-correct.mjs', consumer: 'brain-correct.mjs', reads: 'EXIT' },
  { name: 'COVERAGE_CLASSES', module: 'filesystem-authority.mjs', consumer: 'check-structure.mjs', reads: 'COVERAGE_CLASSES' },
  { name: 'DOCUMENT_READ_STATES', module: 'filesystem-authority.mjs', consumer: 'check-no-versioning.mjs', reads: 'DOCUMENT_READ_STATES' },
  { name: 'DECLARED_EXCLUSIONS', module: 'filesystem-authority.mjs', consumer: 'filesystem-authority.mjs', reads: 'DECLARED_EXCLUSIONS' },
  { name: 'EXCLUSION_PURPOSES', module: 'filesystem-authority.mjs', consumer: 'filesystem-authority.mjs', reads: 'EXCLUSION_PURPOSES' },
  { name: 'REPOSITORY_MARKERS', module: 'filesystem-authority.mjs', consumer: 'filesystem-authority.mjs', reads: 'REPOSITORY_MARKERS' },
  { name: 'locateBrain', module: 'filesystem-authority.mjs', consumer: 'brain-status.mjs', reads: 'locateBrain' },
  { name: 'INSTALL_STAMP_REL', module: 'filesystem-authority.mjs', consumer: 'filesystem-authority.mjs', reads: 'INSTALL_STAMP_REL' },
  { name: 'JSON_READ_STATES', module: 'filesystem-authority.mjs', consumer: 'skills.mjs', reads: 'JSON_READ_STATES' },
  { name: 'readJsonFile', module: 'filesystem-authority.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'readJsonFile' },
  { name: 'CLAIM_REGISTRY', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'claim' },
  { name: 'NETWORK_SURFACES', module: 'output-authority.mjs', consumer: 'brain-check-updates.mjs', reads: 'NETWORK_SURFACES' },
  { name: 'RELEASE_RESOURCE', module: 'output-authority.mjs', consumer: 'update-check.mjs', reads: 'releaseResourceUrl', viaOnly: 'the release request is addressed through the resource address the table builds' },
  { name: 'CERTIFICATION_CLASSES', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'claimConsequence' },
  { name: 'BLOCKING_CERTIFICATION_CLASSES', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'claimConsequence' },
  { name: 'CAPTURE_FORBIDDEN', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'claim' },
  { name: 'FOLDED_APPARATUS', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'FOLDED_APPARATUS' },
  { name: 'CAPTURE_DISCLOSURE', module: 'output-authority.mjs', consumer: 'agent-surfaces.mjs', reads: 'CAPTURE_DISCLOSURE' },
  { name: 'APPARATUS_PROBES', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'APPARATUS_PROBES' },
  { name: 'APPARATUS_FORMS', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'APPARATUS_FORMS' },
  { name: 'apparatusStages', module: 'output-authority.mjs', consumer: 'agent-surfaces.mjs', reads: 'apparatusStages' },
  { name: 'parseCommandArgs', module: 'output-authority.mjs', consumer: 'check-brain.mjs', reads: 'parseCommandArgs' },
  { name: 'PROFILES', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'PROFILES' },
  { name: 'COMMAND_FLAGS', module: 'output-authority.mjs', consumer: 'brain-guards.mjs', reads: 'commandFlagRows', viaOnly: 'the guards read their command lines through the flag rows, which hold the table' },
  { name: 'LEGITIMATE_NAME_SHAPE', module: 'brain-guards.mjs', consumer: 'check-no-versioning.mjs', reads: 'LEGITIMATE_NAME_SHAPE' },
  { name: 'GUARD_COULD_NOT_RUN_KINDS', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'GUARD_COULD_NOT_RUN_KINDS' },
  { name: 'resolveLegitimateToken', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'resolveLegitimateToken', viaOnly: 'the no-versioning guard resolves a token through it, and this module declares it beside the legitimate-name shape it serves' },
  { name: 'INSTALL_MANIFEST_STATES', module: 'brain-guards.mjs', consumer: 'repository-intelligence.mjs', reads: 'INSTALL_MANIFEST_STATES' },
  { name: 'INSTALL_MANIFEST_STATE_FIELDS', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'INSTALL_MANIFEST_STATE_FIELDS' },
  { name: 'BRAIN_CHECK_GUARDS', module: 'brain-guards.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'BRAIN_CHECK_GUARDS' },
  { name: 'BRAIN_RUNTIME_FILES', module: 'brain-guards.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'BRAIN_RUNTIME_FILES' },
  { name: 'SEVERITY_GRADES', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'SEVERITY_GRADES' },
  { name: 'GUARD_EXIT', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'GUARD_EXIT' },
  { name: 'VERSION_TOKEN_FAMILIES', module: 'brain-guards.mjs', consumer: 'check-no-versioning.mjs', reads: 'VERSION_TOKEN_FAMILIES' },
  { name: 'EXTERNAL_IDENTITY_KINDS', module: 'brain-guards.mjs', consumer: 'check-no-versioning.mjs', reads: 'EXTERNAL_IDENTITY_KINDS' },
  { name: 'LATIN_HOMOGLYPHS', module: 'brain-guards.mjs', consumer: 'reference-graph.mjs', reads: 'LATIN_HOMOGLYPHS' },
  { name: 'GOVERNED_EXTENSION_RULE', module: 'brain-guards.mjs', consumer: 'check-no-versioning.mjs', reads: 'GOVERNED_EXTENSION_RULE' },
  { name: 'NO_VERSIONING_FINDING_CATEGORIES', module: 'brain-guards.mjs', consumer: 'check-no-versioning.mjs', reads: 'noVersioningHeadline', viaOnly: 'the guard counts its findings through the headline, which holds the categories' },
  { name: 'walkFilesFollowingLinks', module: 'brain-guards.mjs', consumer: 'agent-surfaces.mjs', reads: 'walkFilesFollowingLinks' },
  { name: 'GUARD_REPORT_FIELDS', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'GUARD_REPORT_FIELDS' },
  { name: 'GUARD_SCANNED_UNITS', module: 'brain-guards.mjs', consumer: 'check-references.mjs', reads: 'GUARD_SCANNED_UNITS' },
  { name: 'FILE_CUSTODY', module: 'installed-manifest.mjs', consumer: 'repository-intelligence.mjs', reads: 'FILE_CUSTODY' },
  { name: 'DIGEST_NORMALISATIONS', module: 'installed-manifest.mjs', consumer: 'update-check.mjs', reads: 'DIGEST_NORMALISATIONS' },
  { name: 'FILE_CUSTODY_FIELDS', module: 'installed-manifest.mjs', consumer: 'installed-manifest.mjs', reads: 'FILE_CUSTODY_FIELDS' },
  { name: 'ENTRY_POINT_MODULE_KINDS', module: 'installed-manifest.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'ENTRY_POINT_MODULE_KINDS' },
  { name: 'RETIRED_ENTRY_POINTS', module: 'installed-manifest.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'RETIRED_ENTRY_POINTS' },
  { name: 'SHIPPED_COMMANDS', module: 'installed-manifest.mjs', consumer: 'installed-manifest.mjs', reads: 'SHIPPED_COMMANDS' },
  { name: 'SHIPPED_DATA', module: 'installed-manifest.mjs', consumer: 'installed-manifest.mjs', reads: 'SHIPPED_DATA' },
  { name: 'SHIPPED_TYPES', module: 'installed-manifest.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'declaredFiles', viaOnly: 'the declared files end with the type declarations' },
  { name: 'SHIPPED_STAGES', module: 'installed-manifest.mjs', consumer: 'installed-manifest.mjs', reads: 'SHIPPED_STAGES' },
  { name: 'CONSENT_SCHEMA', module: 'skills.mjs', consumer: 'skills.mjs', reads: 'CONSENT_SCHEMA' },
  { name: 'FRONTMATTER_CONSTRUCTS', module: 'skills.mjs', consumer: 'skills.mjs', reads: 'FRONTMATTER_CONSTRUCTS' },
  { name: 'STATUS_CHECK_UNIVERSE', module: 'repository-intelligence.mjs', consumer: 'repository-intelligence.mjs', reads: 'STATUS_CHECK_UNIVERSE' },
  { name: 'CUSTOMER_STATUS_CONTRACT', module: 'repository-intelligence.mjs', consumer: 'repository-intelligence.mjs', reads: 'CUSTOMER_STATUS_CONTRACT' },
  { name: 'certificationOf', module: 'repository-intelligence.mjs', consumer: 'repository-intelligence.mjs', reads: 'certificationOf' },
  { name: 'CHECK_CERTIFICATIONS', module: 'repository-intelligence.mjs', consumer: 'repository-intelligence.mjs', reads: 'CHECK_CERTIFICATIONS' },
  { name: 'WRITE_STATES', module: 'customer-write.mjs', consumer: 'brain-adopt.mjs', reads: 'WRITE_STATES' },
  { name: 'WRITE_CONSEQUENCES', module: 'customer-write.mjs', consumer: 'governed-operation.mjs', reads: 'WRITE_CONSEQUENCES' },
  { name: 'writeCustomerFile', module: 'customer-write.mjs', consumer: 'brain-adopt.mjs', reads: 'writeCustomerFile' },
  { name: 'decodesLosslessly', module: 'customer-write.mjs', consumer: 'customer-write.mjs', reads: 'decodesLosslessly' },
  { name: 'withoutLeadingBom', module: 'customer-write.mjs', consumer: 'customer-write.mjs', reads: 'withoutLeadingBom' },
  { name: 'WRITE_OUTCOMES', module: 'customer-write.mjs', consumer: 'customer-write.mjs', reads: 'WRITE_OUTCOMES' },
  { name: 'WRITE_CLASSES', module: 'customer-write.mjs', consumer: 'brain-adopt.mjs', reads: 'WRITE_CLASSES' },
  { name: 'writeGovernedAuthority', module: 'customer-write.mjs', consumer: 'brain-adopt.mjs', reads: 'writeGovernedAuthority' },
  { name: 'findDuplicateJsonKeys', module: 'customer-write.mjs', consumer: 'filesystem-authority.mjs', reads: 'findDuplicateJsonKeys' },
  { name: 'VERDICT_FIELDS', module: 'upgrade-verdicts.mjs', consumer: 'brain-check-updates.mjs', reads: 'VERDICT_FIELDS' },
  { name: 'CUSTODY_COUNTERS', module: 'upgrade-verdicts.mjs', consumer: 'brain-upgrade.mjs', reads: 'CUSTODY_COUNTERS' },
  { name: 'COUNTER_BOUNDS', module: 'upgrade-verdicts.mjs', consumer: 'brain-upgrade.mjs', reads: 'COUNTER_BOUNDS' },
  { name: 'EXIT_MEANINGS', module: 'upgrade-verdicts.mjs', consumer: 'upgrade-verdicts.mjs', reads: 'EXIT_MEANINGS' },
  { name: 'PROXY_ENVIRONMENT', module: 'upgrade-verdicts.mjs', consumer: 'brain-check-updates.mjs', reads: 'PROXY_ENVIRONMENT' },
  { name: 'UPDATE_CHECK_STATES', module: 'upgrade-verdicts.mjs', consumer: 'upgrade-verdicts.mjs', reads: 'UPDATE_CHECK_STATES' },
  { name: 'UPDATE_CHECK_STATE_NAMES', module: 'upgrade-verdicts.mjs', consumer: 'upgrade-verdicts.mjs', reads: 'UPDATE_CHECK_STATE_NAMES' },
  { name: 'UPDATE_CHECK_STATES_PROJECTION', module: 'upgrade-verdicts.mjs', consumer: 'brain-check-updates.mjs', reads: 'UPDATE_CHECK_STATES_PROJECTION' },
  { name: 'UPDATE_CHECK_EXITS', module: 'upgrade-verdicts.mjs', consumer: 'upgrade-verdicts.mjs', reads: 'UPDATE_CHECK_EXITS' },
  { name: 'UPGRADE_EXITS_PROJECTION', module: 'upgrade-verdicts.mjs', consumer: 'brain-upgrade.mjs', reads: 'UPGRADE_EXITS_PROJECTION' },
  { name: 'TARGET_VERDICTS', module: 'governed-operation.mjs', consumer: 'brain-adopt.mjs', reads: 'TARGET_VERDICTS' },
  { name: 'OPERATION_OUTCOMES', module: 'governed-operation.mjs', consumer: 'brain-adopt.mjs', reads: 'OPERATION_OUTCOMES' },
  { name: 'reduceOperation', module: 'governed-operation.mjs', consumer: 'brain-adopt.mjs', reads: 'reduceOperation' },
  { name: 'recordAttempt', module: 'governed-operation.mjs', consumer: 'brain-adopt.mjs', reads: 'recordAttempt' },
  { name: 'readIdentifierList', module: 'governed-operation.mjs', consumer: 'brain-adopt.mjs', reads: 'readIdentifierList' },
  { name: 'machineProjection', module: 'governed-operation.mjs', consumer: 'brain-adopt.mjs', reads: 'machineProjection' },
  { name: 'IDENTIFIER_STATES', module: 'governed-operation.mjs', consumer: 'governed-operation.mjs', reads: 'IDENTIFIER_STATES' },
  { name: 'stampTransaction', module: 'update-check.mjs', consumer: 'brain-adopt.mjs', reads: 'stampTransaction' },
  { name: 'stampRemovalAuthority', module: 'update-check.mjs', consumer: 'brain-adopt.mjs', reads: 'stampRemovalAuthority' },
  { name: 'KIT_STAMP_OWNERSHIP', module: 'update-check.mjs', consumer: 'brain-adopt.mjs', reads: 'KIT_STAMP_OWNERSHIP' },
  { name: 'HANDSHAKE_PROTOCOL', module: 'check-brain-aggregate.mjs', consumer: 'check-brain.mjs', reads: 'morvik/brain-check/1', viaOnly: 'the launcher holds the protocol it speaks and refuses a stage that speaks another' },
  { name: 'AUTHORITIES', module: 'authority-registry.mjs', consumer: 'authority-registry.mjs', reads: 'AUTHORITIES' },
  { name: 'unwiredAuthorities', module: 'authority-registry.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'unwiredAuthorities' },
  { name: 'REGION_SUBJECTS', module: 'check-regions.mjs', consumer: 'check-regions.mjs', reads: 'REGION_SUBJECTS' },
  { name: 'REGION_SCOPE', module: 'check-regions.mjs', consumer: 'check-regions.mjs', reads: 'REGION_SCOPE' },
  { name: 'NAME_MENTION_GRAMMAR', module: 'reference-graph.mjs', consumer: 'reference-graph.mjs', reads: 'NAME_MENTION_GRAMMAR' },
  { name: 'REFERENCE_SCAN_DEFAULTS', module: 'reference-graph.mjs', consumer: 'reference-graph.mjs', reads: 'REFERENCE_SCAN_DEFAULTS' },
  { name: 'ALIAS_STATUSES', module: 'reference-graph.mjs', consumer: 'reference-graph.mjs', reads: 'ALIAS_STATUSES' },
  { name: 'REGISTRY_FIELDS', module: 'reference-graph.mjs', consumer: 'reference-graph.mjs', reads: 'REGISTRY_FIELDS' },
  { name: 'productSpineAnchors', module: 'reference-graph.mjs', consumer: 'reference-graph.mjs', reads: 'productSpineAnchors' },
  { name: 'CAPABILITY_FIELDS', module: 'brain-activation.mjs', consumer: 'brain-activation.mjs', reads: 'CAPABILITY_FIELDS' },
  { name: 'PROJECTED_CAPABILITY_FIELDS', module: 'brain-activation.mjs', consumer: 'brain-activation.mjs', reads: 'PROJECTED_CAPABILITY_FIELDS' },
]);

const OPENERS = new Set('(,=:[!&|?{};+-*%~^');
const SPACES = new Set(['\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680', '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff']);
const isSpace = (c) => SPACES.has(c) || (c >= '\u2000' && c <= '\u200a');

/**
 * A script's text with its comments blanked and its code kept: one left-to-right scan that knows
 * strings, templates and regular-expression literals; each character of a comment becomes a space
 * and each line feed stays, so lines keep their numbers.
 */
export function codeOnly(text) {
  const c = Array.from(text);
  const n = c.length;
  let out = '';
  let last = null;
  const blank = (from, to) => {
    for (let k = from; k < to; ++k) out += c[k] === '\n' ? '\n' : ' ';
  };
  let i = 0;
  while (i < n) {
    const ch = c[i];
    if (ch === '"' || ch === "'" || ch === '`') {
      let j = i + 1;
      if (j >= n) {
        out += ch;
        last = ch;
        ++i;
        continue;
      }
      while (j < n) {
        if (c[j] === '\\') j += 2;
        else if (c[j] === ch) {
          ++j;
          break;
        } else ++j;
      }
      j = Math.min(j, n);
      out += c.slice(i, j).join('');
      last = ch;
      i = j;
      continue;
    }
    if (ch === '/' && c[i + 1] === '*') {
      let end = n;
      for (let k = i + 2; k + 1 < n; ++k) {
        if (c[k] === '*' && c[k + 1] === '/') {
          end = k + 2;
          break;
        }
      }
      blank(i, end);
      i = end;
      continue;
    }
    if (ch === '/' && c[i + 1] === '/') {
      let end = i;
      while (end < n && c[end] !== '\n') ++end;
      blank(i, end);
      i = end;
      continue;
    }
    if (ch === '/') {
      if ((last !== null && !OPENERS.has(last)) || i + 1 >= n) {
        out += ch;
        last = ch;
        ++i;
        continue;
      }
      let close = -1;
      let inClass = false;
      for (let k = i + 1; k < n; ++k) {
        const d = c[k];
        if (d === '\\') {
          ++k;
          continue;
        }
        if (d === '\n') break;
        if (inClass) {
          if (d === ']') inClass = false;
        } else if (d === '[') inClass = true;
        else if (d === '/') {
          close = k;
          break;
        }
      }
      if (close < 0) {
        out += ch;
        last = ch;
        ++i;
        continue;
      }
      out += c.slice(i, close + 1).join('');
      last = '/';
      i = close + 1;
      continue;
    }
    out += ch;
    if (!isSpace(ch)) last = ch;
    ++i;
  }
  return out;
}

const escapePattern = (token) => token.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
const IDENTIFIER = /[A-Za-z0-9_-]/;

/** Whether `token` stands in `code` with no identifier character (ASCII letter, digit, "_", "-") right before or after it. */
export function usesIdentifier(code, token) {
  return new RegExp(`(?:^|[^A-Za-z0-9_-])${escapePattern(token)}(?:[^A-Za-z0-9_-]|$)`).test(code);
}

// The uses of `name`: matches taken left to right without overlap, each after the start of the
// code or a character that is no identifier character, counted when no identifier character follows.
function countedUses(code, name) {
  const pattern = new RegExp(`(?:^|[^A-Za-z0-9_-])${escapePattern(name)}`, 'g');
  let count = 0;
  for (let m = pattern.exec(code); m !== null; m = pattern.exec(code)) {
    const end = m.index + m[0].length;
    if (end >= code.length || !IDENTIFIER.test(code[end])) ++count;
  }
  return count;
}

function readKitText(kit, name) {
  try {
    const path = join(kit, name);
    if (statSync(path).size > KIT_FILE_LIMIT) return null;
    return readFileSync(path).toString('utf8');
  } catch {
    return null;
  }
}

/** The rows whose consumer in the kit folder `kit` no longer enforces the authority, in row order: {name, module, consumer, reason}. */
export function unwiredAuthorities(kit, rows = AUTHORITIES) {
  const out = [];
  for (const row of rows) {
    let reason = null;
    const text = readKitText(kit, row.consumer);
    if (text === null) {
      reason = 'its declared consumer is not present';
    } else {
      const code = codeOnly(text);
      if (!usesIdentifier(code, row.reads)) {
        reason = `its declared consumer does not use ${row.reads} in code`;
      } else if (!usesIdentifier(code, row.name)) {
        if (!row.viaOnly) reason = `its declared consumer uses ${row.reads} but never names ${row.name} itself, so the row proves nothing about ${row.name}`;
      } else if (row.consumer === row.module && !row.viaOnly && countedUses(code, row.name) < 2) {
        reason = 'it is declared in its own module and never used there \u2014 a declaration is not an enforcement';
      }
    }
    if (reason !== null) out.push({ name: row.name, module: row.module, consumer: row.consumer, reason });
  }
  return out;
}
