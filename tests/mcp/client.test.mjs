// The tool server driven by the protocol's own client, as an agent's program drives it: connect
// with the session's key, read the instructions, list and call tools, hear a tool-list change.
//
// Run by ctest: node --test client.test.mjs, with MORVIK_MCP_TEST_SERVER naming the test server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

// Starts the test server and gives its address, the session's key and a way to send it commands.
async function startServer(t) {
  const data = mkdtempSync(join(tmpdir(), 'morvik-mcp-'));
  const server = spawn(process.env.MORVIK_MCP_TEST_SERVER, [data], { stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => {
    server.stdin.end();
    rmSync(data, { recursive: true, force: true });
  });
  const [line] = await new Promise((resolve) => createInterface({ input: server.stdout }).once('line', (l) => resolve([l])));
  const [port, key] = line.split(' ');
  return { url: new URL(`http://127.0.0.1:${port}/mcp`), key, send: (command) => server.stdin.write(command + '\n') };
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
