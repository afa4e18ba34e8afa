// The skills router hook as Claude Code runs it: the hook input on standard input, a copy of the
// hook in .claude/hooks/ of a repository whose package.json says "type": "module", and what it
// prints on each event.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');

// A folder made for a test, removed when the test ends.
function folder(t, prefix) {
  const made = mkdtempSync(join(tmpdir(), prefix));
  t.after(() => rmSync(made, { recursive: true, force: true }));
  return made;
}

function repository(t) {
  const repo = folder(t, 'router-');
  cpSync(kit, join(repo, 'tools', 'brain'), { recursive: true });
  writeFileSync(join(repo, 'package.json'), '{ "type": "module" }\n');
  mkdirSync(join(repo, '.claude', 'hooks'), { recursive: true });
  copyFileSync(join(kit, 'skills-router.cjs'), join(repo, '.claude', 'hooks', 'skills-router.cjs'));
  const skill = (root, name, text) => {
    mkdirSync(join(repo, root, name), { recursive: true });
    writeFileSync(join(repo, root, name, 'SKILL.md'), text);
  };
  skill('.agents/skills', 'a-spine', '---\nfire: always\ninject: full\npointer: Think in invariants.\n---\n\n# Spine\n\nState the invariant first.\n');
  skill('.agents/skills', 'b-lens', '---\nfire: always\npointer: "Name the `risk`."\n---\n');
  skill('.agents/skills', 'c-broken', '---\nfire: always\npointer: ""\n---\n');
  skill('.agents/skills', 'd-lens', '---\nfire: always\npointer: Prefer the small change.\n---\n');
  skill('.agents/skills', 'e-lens', '---\nfire: always\npointer: A fourth lens is over the budget.\n---\n');
  skill('.claude/skills', 'review', '---\nfire: match\ntriggers: [Review, "pull request"]\npointer: Read the review checklist.\n---\n');
  skill('.claude/skills', 'release', '---\nfire: match\ntriggers:\n  - release\npointer: Follow the release steps.\n---\n');
  skill('.claude/skills', 'loose', '---\nfire: Match\ntriggers: [review]\npointer: Never routed.\n---\n');
  return repo;
}

function hook(repo, input, env = {}) {
  const environment = { ...process.env, ...env };
  delete environment.CLAUDE_PROJECT_DIR;
  const run = spawnSync(process.execPath, [join(repo, '.claude', 'hooks', 'skills-router.cjs')], {
    cwd: join(repo, '.claude', 'hooks'), input: typeof input === 'string' ? input : JSON.stringify(input), env: environment, encoding: 'utf8',
  });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

test('a session starts with the standing lenses, three at most, and the one resident in full', (t) => {
  const repo = repository(t);
  const run = hook(repo, { hook_event_name: 'SessionStart', cwd: repo });
  assert.equal(run.status, 0, run.err);
  assert.equal(run.out, [
    'Standing skill lenses of this repository (fire: always) \u2014 keep each in mind every turn:',
    '- a-spine (.agents/skills/a-spine/SKILL.md): Think in invariants.',
    '- b-lens (.agents/skills/b-lens/SKILL.md): Name the \uff40risk\uff40.',
    '- d-lens (.agents/skills/d-lens/SKILL.md): Prefer the small change.',
    '',
    'The whole of a-spine, resident on every turn:',
    '',
    '# Spine\n\nState the invariant first.',
    '',
  ].join('\n'));
});

test('a prompt fires the match skills whose triggers it holds, and an unrelated prompt costs nothing', (t) => {
  const repo = repository(t);
  const cases = [
    ['Please REVIEW this Pull Request', ['- review (.claude/skills/review/SKILL.md): Read the review checklist. [matched "review"]']],
    ['cut the release, then review it', ['- release (.claude/skills/release/SKILL.md): Follow the release steps. [matched "release"]', '- review (.claude/skills/review/SKILL.md): Read the review checklist. [matched "review"]']],
    ['rename a variable', null],
    ['', null],
  ];
  for (const [prompt, lines] of cases) {
    const run = hook(repo, { hook_event_name: 'UserPromptSubmit', cwd: repo, prompt });
    assert.equal(run.status, 0, run.err);
    const expected = lines ? ['Skills whose triggers this prompt matches \u2014 open the one that fits and follow it:', ...lines].join('\n') + '\n' : '';
    assert.equal(run.out, expected, prompt);
  }
  const named = hook(repo, JSON.stringify({ hook_event_name: 'UserPromptSubmit', prompt: 'review' }), { CLAUDE_PROJECT_DIR: repo });
  assert.match(named.out, /review/);
});

test('the hook never stops a turn: no kit, bad input or an unknown event print nothing and exit 0', (t) => {
  const repo = repository(t);
  const bare = folder(t, 'router-bare-');
  mkdirSync(join(bare, '.claude', 'hooks'), { recursive: true });
  copyFileSync(join(kit, 'skills-router.cjs'), join(bare, '.claude', 'hooks', 'skills-router.cjs'));
  for (const [where, input] of [[bare, { hook_event_name: 'SessionStart', cwd: bare }], [repo, '{not json'], [repo, { hook_event_name: 'Stop', cwd: repo }]]) {
    const run = hook(where, input);
    assert.deepEqual([run.status, run.out, run.err], [0, '', '']);
  }
});
