// The tool server driven by the protocol's own client, as an agent's program drives it: connect
// with the session's key, read the instructions, list and call tools, hear a tool-list change.
//
// Run by ctest: node --test client.test.mjs, with MORVIK_MCP_TEST_SERVER naming the test server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

// Starts the test server and gives its address, the session's key, a way to send it commands and
// to read the lines it answers them with. `extra` is handed to the server after its data folder.
// `env`, when given, is the server's environment.
async function startServer(t, extra = [], env = process.env) {
  const data = mkdtempSync(join(tmpdir(), 'morvik-mcp-'));
  const server = spawn(process.env.MORVIK_MCP_TEST_SERVER, [data, ...extra], { stdio: ['pipe', 'pipe', 'inherit'], env });
  // The server writes into its data folder until it has ended, so the folder goes only after that.
  const ended = new Promise((resolve) => server.once('exit', resolve));
  t.after(async () => {
    server.stdin.end();
    await ended;
    rmSync(data, { recursive: true, force: true });
  });
  const lines = [];
  const waiting = [];
  createInterface({ input: server.stdout }).on('line', (l) => (waiting.length ? waiting.shift()(l) : lines.push(l)));
  const nextLine = () => new Promise((resolve) => (lines.length ? resolve(lines.shift()) : waiting.push(resolve)));
  const [port, key] = (await nextLine()).split(' ');
  const send = (command) => server.stdin.write(command + '\n');
  return { url: new URL(`http://127.0.0.1:${port}/mcp`), key, send, nextLine, data };
}

function connect(url, key) {
  const client = new Client({ name: 'agent-under-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${key}` } } });
  return { client, connecting: client.connect(transport) };
}

test('a session connects with its key, reads its instructions, lists and calls tools, and hears changes', async (t) => {
  const server = await startServer(t);
  const { client, connecting } = connect(server.url, server.key);
  await connecting;
  t.after(() => client.close());

  assert.deepEqual(client.getServerVersion(), { name: 'morvik-ide', title: 'Morvik IDE', version: '0.2.7' });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
  const instructions = client.getInstructions();
  assert.ok(instructions.startsWith('You are Helper · web, one of the agents in the Morvik IDE. You work in /work/web — '), instructions);
  assert.ok(instructions.includes('\n\nWhere you are: the Build room of the Morvik IDE, in web, which is in no project yet.\n'));

  assert.deepEqual(await client.listTools(), { tools: [] });
  const called = await client.callTool({ name: 'project_map', arguments: {} });
  assert.deepEqual(called, { content: [{ type: 'text', text: 'There is no tool called project_map.' }], isError: true });
  await client.ping();

  const heard = new Promise((resolve) => client.setNotificationHandler(ToolListChangedNotificationSchema, resolve));
  // The stream opens once the client has said it is initialised; tell of changes until one is heard.
  const telling = setInterval(() => server.send('change'), 100);
  t.after(() => clearInterval(telling));
  const notification = await heard;
  assert.equal(notification.method, 'notifications/tools/list_changed');
});

test('a key of no running session is refused before anything is answered', async (t) => {
  const server = await startServer(t);
  const { connecting } = connect(server.url, 'f'.repeat(64));
  await assert.rejects(connecting, /401|This key belongs to no running session/);

  server.send('end');
  await new Promise((resolve) => setTimeout(resolve, 100));
  const ended = connect(server.url, server.key);
  await assert.rejects(ended.connecting, /401|This key belongs to no running session/);
});

// A real repository with one commit, in a folder the test removes.
function makeRepository(t) {
  const folder = mkdtempSync(join(tmpdir(), 'morvik-mcp-repo-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const git = (...args) =>
    execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.invalid', ...args], {
      cwd: folder,
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null' },
    });
  git('init', '-q', '-b', 'main');
  writeFileSync(join(folder, 'README.md'), 'web\n');
  git('add', 'README.md');
  git('commit', '-q', '-m', 'Start the web app');
  return realpathSync(folder);
}

test('the program\'s own tools: the endpoint runs none, and the person\'s approval runs each for the agent that asked', async (t) => {
  const repository = makeRepository(t);
  const server = await startServer(t, [repository]);
  const { client, connecting } = connect(server.url, server.key);
  await connecting;
  t.after(() => client.close());
  const ask = async (session, tool, args) => {
    server.send(`ask ${session} ${tool} ${JSON.stringify(args)}`);
    return JSON.parse(await server.nextLine());
  };
  const helper = 's-test-1';
  const lead = 's-test-lead';
  const mainSeat = 's-test-main';
  const cases = [
    [helper, 'read_history', { repository: 'web', what: 'log', count: 1 },
      { answer: /^Approved: Read a repository's history\. [0-9a-f]+ \d{4}-\d\d-\d\d Test\n {4}Start the web app$/ }],
    [helper, 'read_history', { repository: 'web', what: 'log', revision: '--output=/tmp/x' },
      { refusal: '"--output=/tmp/x" is not a revision this reads: give a branch, a tag or a commit, or a range of two (a..b), made of letters, digits and . _ / ~ ^ @ { } - and beginning with a letter or a digit.' }],
    [helper, 'ask_person', { question: 'Ship it today?' },
      { answer: 'Approved: Ask the person. Asked the person (q4). Their answer will arrive in your input beginning with [from the person]. Carry on with anything that does not depend on it.' }],
    [helper, 'read_answer', { id: 'q4' }, { answer: 'Approved: Read the person\'s answer. q4 is still waiting for the person: Ship it today?' }],
    [helper, 'find_repositories', { query: 'web' },
      { answer: `Approved: Find a repository to add. On this computer, in the IDE's projects:\n- web — ${repository} — in "Web" (this project)\n(GitHub was not searched; ask with github: true when the person wants a repository from GitHub.)` }],
    [helper, 'keep_record', { record: 'NOTES', text: 'x' }, { refusal: 'There is no tool called keep_record.' }],
    [lead, 'keep_record', { record: 'NOTES', text: 'Chose the cart.' },
      { answer: /^Approved: Keep a section in the project's records\. Added a dated section to .*\/NOTES\.md \(the IDE's own folder for this project's records: the person has not chosen one\)\. Nothing before it was changed\.$/ }],
    [helper, 'remove_repository', { repository: 'web' },
      { refusal: 'web has agents working in it (s-test-1); it cannot be taken out until they stop. Nothing was proposed.' }],
    [helper, 'read_record', {}, { answer: /^Approved: Read the decisions in force\. \{\n {2}"hasBrain": false,/ }],
    [lead, 'read_agent', { session: helper }, { refusal: `there is no session ${helper}` }],
    [lead, 'machine_status', { heavy: 'true' }, { answer: /^Approved: This computer's memory, compile slot and compilers\. / }],
    [helper, 'record_observation', { what: 'Cold start', found: '1.2 s', method: 'ten runs' },
      { refusal: '`limits` is required: what this does NOT establish. Required. "Nothing" is allowed and is itself a claim — but a measurement without its limits is the thing it was measuring standing in for the thing it could not show.' }],
    [helper, 'read_observations', {}, { answer: 'Approved: Read measurements that were written down. []' }],
    [lead, 'file_goal', { title: 'Ship', done_when: 'sold', repository: 'web' },
      { refusal: 'No orchestrator of its own is running in that repository, so nothing is filed: the work is yours to run there (open_session). A repository\'s own orchestrator is started when helpers\' work there conflicts (#18), by the main orchestrator.' }],
    [lead, 'ask_waiver', { repository: 'web', acts: ['start-helper'], reason: 'the build is red', minutes: 5 },
      { answer: /^Approved: Ask to act directly for a while\. Asked the person \(q\d+\): waiver w-1 for 5 minutes in / }],
    [helper, 'connectors', {}, { answer: /^Approved: See a project's connectors\. \{\n {2}"project": "Web",/ }],
    [helper, 'no_connectors', { mentioned: 'Figma boards' },
      { answer: 'Approved: Stop suggesting connectors, or start again. Kept: "Figma boards" was said once in Web. It will not be said again.' }],
    [helper, 'connector_connect', { connector: 'board' }, { refusal: 'Extensions aren\'t running: the extension host has not started. See Settings › Extensions.' }],
    [helper, 'person_focus', {}, { answer: 'Approved: What the person is doing. The person\'s window has not said where they are yet.' }],
    [helper, 'list_accounts', {},
      { answer: 'Approved: See your accounts. The person\'s accounts (labels only; the IDE holds no keys):\nWhen an account reaches its limit, its agents wait until it refills. Signing in is theirs alone.' }],
    [helper, 'report', { done: true }, { refusal: 'The orchestrator loop isn\'t running, so this report has nowhere to go. Tell your orchestrator with message_agent instead.' }],
    [lead, 'resume_session', { session: helper }, { answer: `Approved: Resume an agent. Helper · web (${helper}) is running already.` }],
    [lead, 'settle_card', { id: 'q4', words: 'Waiting on the design' },
      { answer: 'Approved: Settle or note a card that waits. Noted on q4, as yours: "Waiting on the design". It answers nothing; the card stays open for the person.' }],
    [lead, 'settle_card', { id: 'q4', words: 'Ship it', act: 'settle', persons_words: 'ship it today please' },
      { refusal: '“ship it today please” is not in anything the person sent you from the IDE\'s chat box or the team room in the last 30 minutes. Their word is what they typed to you there — not what another agent relays, not a card\'s question, not the record. Ask them (ask_person), or leave it for them to do by hand.' }],
    [helper, 'settle_card', { id: 'q4', words: 'x' }, { refusal: 'There is no tool called settle_card.' }],
    [helper, 'propose_decision', { repository: 'web', decision: 'When the build is red, ask me first', class: 'ledger', class_why: 'He said so' },
      { refusal: 'Not offered yet: you declared it ledger, but it reads as a trigger aimed at him ("when…", "ask me"). FS-154: a trigger or threshold ("when X, ask me") is a gate, never a decision. Look again and declare it again: gate (then it goes to a watch, not the ledger), or ledger on purpose, with why in class_why. Sent the same words as ledger again, it is offered. Nothing of his was moved.' }],
    [helper, 'propose_decision', { repository: 'web', decision: 'When the build is red, ask me first', class: 'ledger', class_why: 'He said so' },
      { answer: /^Approved: Record a decision\. Offered to the person \(q\d+\)\. Nothing is recorded until they tap Record; their reply arrives in your input beginning with \[from the person\]\.$/ }],
    [lead, 'create_project', { name: 'WEB' }, { refusal: 'There is already a project called "WEB". Nothing was proposed.' }],
    [helper, 'link_repositories', { repository: 'web', uses: repository }, { refusal: 'A repository does not use itself. Nothing was proposed.' }],
    [lead, 'stop_session', { session: lead }, { refusal: 'That is this session; the person stops it.' }],
    [lead, 'request_rewind', { why: 'The cart broke' }, { refusal: 'Web has no checkpoint to go back to; checkpoint makes one.' }],
    [lead, 'checkpoint', { label: 'Before the cart' },
      { answer: /^Approved: Checkpoint the project\. Checkpointed Web as “Before the cart” \(c\d+\): 1 place\(s\) saved as they are, nothing in them changed\. The person can go back to it in Rewind; request_rewind asks them to\.$/ }],
    [helper, 'checkpoint', {}, { refusal: 'There is no tool called checkpoint.' }],
    [mainSeat, 'start_orchestrator', { project: 'web' }, { refusal: 'There is no project called "web"; project_map lists them.' }],
    [mainSeat, 'start_orchestrator', { project: 'Web', fresh: true, agent: 'gemini' },
      { refusal: 'A fresh start with a handover is given to Claude Code only; Gemini CLI continues its own conversation.' }],
    [lead, 'start_orchestrator', { project: 'Web' }, { refusal: 'There is no tool called start_orchestrator.' }],
    [helper, 'write_plan', { part: 'mock', text: '<p>' }, { refusal: '`name` is required.' }],
    [helper, 'write_plan', { part: 'brief', text: '# Web\n' },
      { answer: `Approved: Write the plan. Written: design/plan/brief.md in ${repository}. The person reads it in Design › Plan; it lands with your work.` }],
    [helper, 'whats_new', {}, { refusal: 'There is no tool called whats_new.' }],
    [lead, 'whats_new', {},
      { answer: /^Approved: What happened while you were away\. \d\d:\d\d UTC asked — Helper · web asked: Ship it today\?\n(.*\n)*\d\d:\d\d UTC checkpoint — Web checkpointed: Before the cart\.$/ }],
    [lead, 'whats_new', {}, { answer: 'Approved: What happened while you were away. Nothing new since you last asked.' }],
    [helper, 'message_agent', { text: 'The README is checked.' },
      { answer: 'Approved: Tell an agent something. Held for Orchestrator · Web\'s next step (s-test-lead): it is coordinating, so it is not interrupted mid-turn (D-024). It arrives in its input as: [from Helper: web (s-test-1)] The README is checked.' }],
    [lead, 'message_agent', { text: 'Ship it?', session: 'the main orchestrator' },
      { answer: 'Approved: Tell an agent something. Held for Main orchestrator\'s next step (s-test-main): it is coordinating, so it is not interrupted mid-turn (D-024). It arrives in its input as: [from Orchestrator: Web (s-test-lead)] Ship it?' }],
    [helper, 'message_agent', { text: 'x', session: helper }, { refusal: 'That is this session; message another one.' }],
    [helper, 'message_agent', { text: 'x', session: 'Night shift' },
      { refusal: 'There is no session Night shift; project_map lists them, by id and by name.' }],
    [helper, 'adopt_kit', {}, { refusal: '`repository` is required.' }],
    [lead, 'adopt_kit', { repository: 'web' },
      { answer: /^Approved: Adopt the Morvik kit\. Proposed to the person \((q\d+)\): adopting the Morvik kit in web\. Nothing is written until they read the plan and tap Start; their answer arrives in your input beginning with \[from the person\]\.$/ }],
    [helper, 'adopt_kit', { repository: 'WEB' },
      { refusal: /^Adopting the Morvik kit in web waits for the person already \(q\d+\)\. Nothing was proposed\.$/ }],
    ['s-nobody', 'read_history', { repository: 'web', what: 'log' },
      { refusal: 'The agent that asked has ended, so it was not done; start it again and ask.' }],
  ];
  for (const [session, tool, args, expected] of cases) {
    // The endpoint itself runs no tool: the call is only answered.
    const called = await client.callTool({ name: tool, arguments: args });
    assert.deepEqual(called, { content: [{ type: 'text', text: `There is no tool called ${tool}.` }], isError: true });
    const got = await ask(session, tool, args);
    const [key, want] = Object.entries(expected)[0];
    assert.ok(key in got, `${tool}: ${JSON.stringify(got)}`);
    if (want instanceof RegExp) assert.match(got[key], want, tool);
    else assert.equal(got[key], want, tool);
  }

  // With a loop attached, a helper's report goes to it and its answer comes back as JSON.
  server.send('loop');
  const report = {
    state: 'done', task: { known: { title: 'Check the README' } }, branch: { known: 'main' }, commit: { unknown: 'not committed' },
    pushed: { known: false }, tests: { nothingToTest: { reason: 'a README' } }, line: 'The README is checked.',
  };
  assert.deepEqual(await ask(helper, 'report', report),
    { answer: 'Approved: Report where a piece of work stands. {"tool":"report","output":{"outcome":"done","line":"Taken by the test loop."}}' });
  assert.deepEqual(await ask(helper, 'report', { done: true }),
    { refusal: '`report` was given arguments it does not take (missing field `state`).' });

  // A removal the lead's request raises is approved with the request, once: the card the person
  // approved and the change card it raised both end answered, and asking again proposes nothing.
  // (Refused requests leave their cards open for the person.)
  server.send('end');
  const removed = await ask(lead, 'remove_repository', { repository: 'web' });
  assert.match(removed.answer, /^Approved: Take a repository out of a project\. Approved with the request that led to it: /);
  server.send('cards');
  const before = JSON.parse(await server.nextLine());
  const changes = before.filter((card) => card.kind === 'change');
  assert.equal(changes.length, 1);
  assert.ok(changes[0].answer.startsWith('Approved with the request that led to it: '), changes[0].answer);
  assert.equal(before.find((card) => card.answer === removed.answer)?.kind, 'action');
  assert.deepEqual(await ask(lead, 'remove_repository', { repository: 'web' }),
    { refusal: 'There is no repository called "web" in "Web". It has: .' });
  server.send('cards');
  assert.equal(JSON.parse(await server.nextLine()).filter((card) => card.kind === 'change').length, 1);
});

test('an orchestrator starts a scripted helper in its own worktree through the person\'s approval', async (t) => {
  const repository = makeRepository(t);
  // A scripted claude first on the server's PATH: it logs how it was started and ends.
  const bin = mkdtempSync(join(tmpdir(), 'morvik-mcp-agents-'));
  t.after(() => rmSync(bin, { recursive: true, force: true }));
  copyFileSync(join(import.meta.dirname, '..', '..', 'testsupport', 'fake_agent.sh'), join(bin, 'claude'));
  chmodSync(join(bin, 'claude'), 0o755);
  writeFileSync(join(bin, 'claude.scenario'), 'exit 0\n');
  mkdirSync(join(bin, 'log'));
  const server = await startServer(t, [repository], { ...process.env, PATH: `${bin}:${process.env.PATH}` });
  const ask = async (session, args) => {
    server.send(`ask ${session} open_session ${JSON.stringify(args)}`);
    return JSON.parse(await server.nextLine());
  };
  assert.deepEqual(await ask('s-test-1', { repository: 'web' }), { refusal: 'There is no tool called open_session.' });
  assert.deepEqual(await ask('s-test-lead', {}), { refusal: '`repository` is required.' });
  assert.deepEqual(await ask('s-test-lead', { repository: 'web', agent: 'codex', task: 'Check the README' }),
    { refusal: 'A task given at the start is Claude Code\'s own first message; start Codex and then message it.' });

  const { answer } = await ask('s-test-lead', { repository: 'web', name: 'Readme checker', task: 'Check the README\nand say' });
  const started = /^Approved: Start an agent\. Started Claude Code · morvik-mcp-repo-\w+ as session (\S+) on branch (\S+) in its own worktree, (\S+), acting as the person's usual sign-in\. Its task was given at its start, as Claude Code's own first message: the app holds it until it is ready — for a new folder, until the person has answered its trust question in the IDE — so nothing is typed into that question\. read_agent shows when it has begun\.$/.exec(answer);
  assert.ok(started, answer);
  const [, , branch, worktree] = started;
  assert.equal(execFileSync('git', ['rev-parse', '--abbrev-ref', 'HEAD'], { cwd: worktree }).toString().trim(), branch);
  // The program logs its run once it has started; wait for it.
  const logged = () => readdirSync(join(bin, 'log')).filter((name) => name.startsWith('claude.') && !name.endsWith('.part'));
  for (let tries = 0; logged().length === 0 && tries < 200; tries++) await new Promise((resolve) => setTimeout(resolve, 50));
  const runs = logged();
  assert.equal(runs.length, 1);
  const args = readFileSync(join(bin, 'log', runs[0], 'args'), 'utf8').split('\0');
  assert.ok(args.includes('[from Orchestrator: Web (s-test-lead)] Check the README\nand say'), JSON.stringify(args));
  assert.equal(realpathSync(readFileSync(join(bin, 'log', runs[0], 'cwd'), 'utf8').trim()), realpathSync(worktree));
});

test('persons_control acts for the main or a project\'s orchestrator, only on the person\'s quoted word', async (t) => {
  const repository = makeRepository(t);
  const server = await startServer(t, [repository]);
  const { client, connecting } = connect(server.url, server.key);
  await connecting;
  t.after(() => client.close());
  const ask = async (session, args) => {
    server.send(`ask ${session} persons_control ${JSON.stringify(args)}`);
    return JSON.parse(await server.nextLine());
  };
  assert.deepEqual(await client.callTool({ name: 'persons_control', arguments: { act: 'pause', quote: 'pause everyone' } }),
    { content: [{ type: 'text', text: 'There is no tool called persons_control.' }], isError: true });

  server.send('said s-test-lead Please pause everyone in Web while I look');
  const paused = 'Approved: Do one of the person\'s controls on their word. Paused everyone in Web: no new work is handed out — no helper started or resumed, nothing you send a helper delivered — until the person resumes. What each is doing now finishes.';
  const cases = [
    ['s-test-1', { act: 'pause', quote: 'pause everyone in Web' },
      { refusal: 'Only the main orchestrator and a project\'s orchestrator act on the person\'s word (the founder\'s answer, q257). Ask your project\'s orchestrator with message_agent, or the person with ask_person.' }],
    ['s-test-lead', { act: 'Pause', quote: 'pause everyone in Web' },
      { refusal: '`act` is one of carry-on, continue, bring-back, set-aside, pause, resume, step-away.' }],
    ['s-test-lead', { act: 'pause', quote: ' pause ' },
      { refusal: 'A quote of the person\'s words is at least 6 characters, copied exactly from what they sent you.' }],
    ['s-test-main', { act: 'pause', quote: 'pause everyone in Web', project: 'web' },
      { refusal: '“pause everyone in Web” is not in anything the person sent you from the IDE\'s chat box or the team room in the last 30 minutes. Their word is what they typed to you there — not what another agent relays, not a card\'s question, not the record. Ask them (ask_person), or leave it for them to do by hand.' }],
    ['s-test-lead', { act: 'pause', quote: 'PAUSE everyone in web', project: 'WEB' }, { answer: paused }],
    ['s-test-lead', { act: 'pause', quote: 'pause everyone in web' },
      { answer: 'Approved: Do one of the person\'s controls on their word. Everyone in Web is already paused; nothing was done.' }],
  ];
  for (const [session, args, expected] of cases) assert.deepEqual(await ask(session, args), expected, JSON.stringify(args));
  const conduct = JSON.parse(readFileSync(join(server.data, 'conduct.json'), 'utf8'));
  assert.deepEqual(Object.keys(conduct.paused), ['Web']);
  const logged = readFileSync(join(server.data, 'events.jsonl'), 'utf8').split('\n').filter((l) => l.includes('"on-the-persons-word"'));
  assert.equal(logged.length, 1);
  assert.equal(JSON.parse(logged[0]).summary, 'Orchestrator: Web paused everyone in Web, on the person\'s word: “PAUSE everyone in web”');
});
