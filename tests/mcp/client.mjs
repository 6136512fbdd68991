// A real Model Context Protocol client, the official TypeScript SDK, starts
// wendlow-mcp on a copy of a fixture home, initializes, lists the tools, and
// checks search and brief against wendlow's own JSON for the same index.
//
//   node client.mjs <wendlow-mcp> <wendlow> <fixture home>

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [mcpBinary, wendlowBinary, fixtureHome] = process.argv.slice(2);
const root = mkdtempSync(join(tmpdir(), "wendlow-mcp-client-"));
const db = join(root, "index.sqlite");
const env = { ...process.env };
delete env.APPDATA;
delete env.LOCALAPPDATA;
Object.assign(env, {
  HOME: join(root, "home"),
  XDG_DATA_HOME: join(root, "data"),
  XDG_CONFIG_HOME: join(root, "config"),
});
cpSync(fixtureHome, env.HOME, { recursive: true });

// wendlow's own answer: stdout and exit status.
function wendlow(...args) {
  const r = spawnSync(wendlowBinary, ["--db", db, ...args], { env, encoding: "utf8" });
  return { status: r.status, out: r.stdout };
}

function withoutAge(result) {
  return { ...result, index_age_seconds: null };
}

const stderrChunks = [];
const transport = new StdioClientTransport({ command: mcpBinary, args: ["--db", db], env, stderr: "pipe" });
transport.stderr?.on("data", (chunk) => stderrChunks.push(chunk));
const client = new Client({ name: "wendlow-e2e", version: "1.0.0" });

try {
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "wendlow");
  assert.ok(client.getServerCapabilities().tools);

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ["search", "brief", "resume", "sources", "doctor", "refresh", "read_session"],
  );
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object");
    assert.equal(tool.outputSchema.type, "object");
    assert.equal(tool.annotations.readOnlyHint, tool.name !== "refresh");
  }

  // The first search indexes the empty index; the SDK checks the structured
  // content against the tool's output schema.
  const search = await client.callTool({ name: "search", arguments: { query: "alpha" } });
  assert.equal(search.isError, false);
  assert.deepEqual(JSON.parse(search.content[0].text), search.structuredContent);
  const cli = wendlow("search", "alpha", "--json", "--rank", "relevance");
  assert.equal(cli.status, 0);
  const expected = cli.out.split("\n").filter((line) => line !== "").map((line) => JSON.parse(line));
  assert.ok(expected.length > 0, "the fixture home has results for alpha");
  assert.deepEqual(search.structuredContent.results.map(withoutAge), expected.map(withoutAge));
  assert.equal(search.structuredContent.index_checked_at, expected[0].index_checked_at);
  assert.ok(Number.isInteger(search.structuredContent.index_age_seconds));

  const firstId = search.structuredContent.results[0].result_id;
  const brief = await client.callTool({ name: "brief", arguments: { result_id: firstId } });
  assert.equal(brief.isError, false);
  const cliBrief = wendlow("brief", firstId, "--json");
  assert.equal(cliBrief.status, 0);
  assert.deepEqual(brief.structuredContent, JSON.parse(cliBrief.out));

  const unknown = await client.callTool({ name: "brief", arguments: { result_id: "codex:no-such-session" } });
  assert.equal(unknown.isError, true);
  const cliUnknown = wendlow("brief", "codex:no-such-session", "--json");
  assert.equal(cliUnknown.status, 1);
  assert.equal(unknown.content[0].text + "\n", cliUnknown.out);

  // Wrong argument types are the tool's error, not the end of the session.
  const wrong = await client.callTool({ name: "search", arguments: { query: "alpha", limit: "ten" } });
  assert.equal(wrong.isError, true);
  assert.equal((await client.callTool({ name: "search", arguments: { query: "alpha", limit: 1 } })).structuredContent.results.length, 1);
  await client.ping();

  // Standard output carried protocol messages only; the first-time indexing
  // report went to standard error.
  assert.match(Buffer.concat(stderrChunks).toString(), /Running first-time indexing/);
  console.log(`ok: ${tools.length} tools, ${expected.length} search result(s), brief of ${firstId}`);
} catch (error) {
  console.error(error);
  console.error("server stderr:\n" + Buffer.concat(stderrChunks).toString());
  process.exitCode = 1;
} finally {
  await client.close();
  rmSync(root, { recursive: true, force: true });
}
