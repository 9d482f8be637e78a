// The panel as a Sparkplug B host application, against a peer nobody here wrote: an edge
// node made of Eclipse Tahu's JavaScript payload library (sparkplug-payload) and the mqtt
// client, through the live tests' mosquitto (the CTest fixture; its folder in
// BOBBIN_LIVE_BROKER). The node publishes births, data, a gap, a message that is not
// Sparkplug and a death; what the panel sends back is decoded with the same library.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const here = new URL('.', import.meta.url).pathname;
const nodePrefix = process.env.BOBBIN_NODE_PREFIX ?? resolve(here, '../../../build/sparkplug-node');
const require = createRequire(join(nodePrefix, 'package.json'));
const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');

const panelProgram = process.env.BOBBIN_PANEL ?? resolve(here, '../../../build/bobbin-panel');
const project = process.env.BOBBIN_PROJECT ?? resolve(here, '../../../demo');
const brokerFolder = process.env.BOBBIN_LIVE_BROKER ?? resolve(here, '../../../build/tests/live-broker');
const port = readFileSync(join(brokerFolder, 'ports'), 'utf8').trim().split(/\s+/)[0];
const broker = `mqtt://127.0.0.1:${port}`;

// Each run on names of its own, so that what another run left retained stays out.
const group = `BobbinTest${process.pid}`;
const edgeNode = 'Line1';
const hostId = `panel-${process.pid}`;
const nodeTopic = (kind) => `spBv1.0/${group}/${kind}/${edgeNode}`;
const stateTopic = `spBv1.0/STATE/${hostId}`;
const curve = 'var/Ch1.M1_T_kurven<.mM1_kurv_stell_2>';

let panel;
let url;
let stateDir;
let edge;
// What the panel commanded, decoded by the library, oldest first.
const commands = [];

function connect(options = {}) {
  return new Promise((resolveConnect, rejectConnect) => {
    const client = mqtt.connect(broker, { protocolVersion: 5, reconnectPeriod: 0, ...options });
    client.once('connect', () => resolveConnect(client));
    client.once('error', rejectConnect);
  });
}

function startPanel(on = broker) {
  return new Promise((resolveStart, rejectStart) => {
    const child = spawn(panelProgram, ['--project', project, '--listen', '127.0.0.1:0', '--broker', on,
      '--sparkplug', `${group}/${edgeNode}`, '--panel-id', hostId, '--state-dir', stateDir],
    { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    const timer = setTimeout(() => rejectStart(new Error(`bobbin-panel printed no address: ${output}`)), 10000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /Bobbin panel: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolveStart({ child, address: found[1] });
      }
    });
    child.on('exit', (code) => rejectStart(new Error(`bobbin-panel ended with ${code}: ${output}`)));
  });
}

function ended(child, signal) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const done = new Promise((resolveEnd) => child.once('exit', () => resolveEnd()));
  child.kill(signal);
  return done;
}

async function state() {
  const response = await fetch(new URL('/api/state', url));
  return response.json();
}

async function post(path, body = {}) {
  const response = await fetch(new URL(path, url), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return response.status;
}

// Polls `check` until it gives something true, or fails with what it last gave.
async function eventually(check, what, timeout = 5000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) assert.fail(`${what}: not within ${timeout} ms`);
    await new Promise((wake) => setTimeout(wake, 25));
  }
}

function publish(topic, payload) {
  return new Promise((resolvePublish, rejectPublish) => {
    edge.publish(topic, Buffer.from(payload), { qos: 0 }, (error) => (error ? rejectPublish(error) : resolvePublish()));
  });
}

const birthMetrics = (bdSeq) => [
  { name: 'bdSeq', type: 'Int64', value: bdSeq },
  { name: 'Node Control/Rebirth', type: 'Boolean', value: false },
  { name: curve, alias: 1, type: 'Int16', value: 321 },
  { name: 'alarm/1104/0/faults', alias: 2, type: 'Int32', value: 1 },
  { name: 'alarm/1104/0/warnings', alias: 3, type: 'Int32', value: 0 },
  { name: 'alarm/1105/0/faults', alias: 4, type: 'Int32', value: 0 },
  { name: 'alarm/1105/0/warnings', alias: 5, type: 'Int32', value: 2 },
  { name: 'header/present', alias: 6, type: 'Boolean', value: true },
  { name: 'header/highAlarm/number', alias: 7, type: 'Int16', value: null },
  { name: 'header/highAlarm/machine', alias: 8, type: 'Int16', value: null },
];

const birth = (bdSeq = 0) => sparkplug.encodePayload({ timestamp: Date.now(), seq: 0, metrics: birthMetrics(bdSeq) });
const data = (seq, metrics) => sparkplug.encodePayload({ timestamp: Date.now(), seq, metrics });
const rebirthRequests = () => commands.filter((command) => command.metrics.some(
  (metric) => metric.name === 'Node Control/Rebirth' && metric.value === true)).length;
const key = (s, number) => s.panel.footer.keys[number - 1];

describe('the panel as a Sparkplug B host of a node made with Eclipse Tahu', { timeout: 60000 }, () => {
  before(async () => {
    stateDir = mkdtempSync(join(tmpdir(), 'bobbin-sparkplug-'));
    edge = await connect({
      clientId: `tahu-edge-${process.pid}`,
      will: { topic: nodeTopic('NDEATH'), payload: Buffer.from(sparkplug.encodePayload(
        { timestamp: Date.now(), metrics: [{ name: 'bdSeq', type: 'Int64', value: 0 }] })), qos: 1, retain: false },
    });
    edge.on('message', (topic, payload) => {
      if (topic === nodeTopic('NCMD')) commands.push(sparkplug.decodePayload(payload));
    });
    await edge.subscribeAsync(nodeTopic('NCMD'), { qos: 1 });
    ({ child: panel, address: url } = await startPanel());
  });

  after(async () => {
    if (panel) await ended(panel, 'SIGKILL');
    if (edge) await edge.endAsync(true);
    rmSync(stateDir, { recursive: true, force: true });
  });

  test('its STATE is online, retained, once it follows the node', async () => {
    await eventually(async () => (await state()).live?.following, 'following');
    const watcher = await connect({ clientId: `tahu-watch-${process.pid}` });
    const got = new Promise((resolveGot) => watcher.once('message', (topic, payload, packet) => resolveGot({ payload, packet })));
    await watcher.subscribeAsync(stateTopic, { qos: 1 });
    const { payload, packet } = await got;
    await watcher.endAsync();
    assert.equal(packet.retain, true);
    const said = JSON.parse(payload.toString());
    assert.equal(said.online, true);
    assert.equal(typeof said.timestamp, 'number');
  });

  test('an offline left for its host id is answered at once by its online', async () => {
    const watcher = await connect({ clientId: `tahu-stale-${process.pid}` });
    const said = [];
    watcher.on('message', (topic, payload) => said.push(JSON.parse(payload.toString())));
    await watcher.subscribeAsync(stateTopic, { qos: 1 });
    const online = await eventually(() => said.find((state) => state.online), 'the retained online');
    // As an older session's will would leave it.
    await watcher.publishAsync(stateTopic, JSON.stringify({ online: false, timestamp: online.timestamp - 1 }),
      { qos: 1, retain: true });
    await eventually(() => said.length >= 3, 'its online again');
    await watcher.endAsync();
    // The will of this connection carries the same timestamp, so the online repeats it.
    assert.deepEqual(said[2], { online: true, timestamp: online.timestamp });
    const reader = await connect({ clientId: `tahu-reread-${process.pid}` });
    const retained = new Promise((resolveGot) => reader.once('message', (topic, payload) => resolveGot(
      JSON.parse(payload.toString()))));
    await reader.subscribeAsync(stateTopic, { qos: 1 });
    assert.equal((await retained).online, true, 'what the broker keeps for a node that comes now');
    await reader.endAsync();
  });

  test('it asks a node whose birth it has not seen for one, and refuses its data', async () => {
    await eventually(() => rebirthRequests() >= 1, 'a rebirth request');
    const before = (await state()).live.rejected;
    // As a node that goes on sending: the panel asks again, though not at every message.
    await eventually(async () => {
      await publish(nodeTopic('NDATA'), data(3, [{ alias: 1, type: 'Int16', value: 5 }]));
      await new Promise((wake) => setTimeout(wake, 200));
      return rebirthRequests() >= 2;
    }, 'a rebirth request for the data');
    const after = await state();
    assert.ok(after.live.rejected > before, 'the data refused');
    assert.equal(after.live.sparkplug.born, false);
    assert.notEqual(after.panel.curve.caption, '5');
  });

  test('a birth reaches the screen', async () => {
    await publish(nodeTopic('NBIRTH'), birth());
    const born = await eventually(async () => {
      const s = await state();
      return s.live.sparkplug.born && s.live.line.state === 'online' && key(s, 1).enabled ? s : null;
    }, 'the birth applied');
    assert.equal(born.live.contract, 'sparkplug');
    assert.equal(born.live.sparkplug.bdSeq, 0);
    assert.equal(born.live.sparkplug.seq, 0);
    assert.equal(born.panel.curve.caption, '321');
    assert.equal(key(born, 2).enabled, true);
    assert.equal(await post('/api/tick'), 200);
    const ticked = await state();
    assert.equal(key(ticked, 4).color.name, 'red');
    assert.equal(key(ticked, 5).color.name, 'yellow');
  });

  test('data by alias changes what the alias names', async () => {
    await publish(nodeTopic('NDATA'), data(1, [{ alias: 1, type: 'Int16', value: 555 }]));
    await eventually(async () => (await state()).panel.curve.caption === '555', 'the curve at 555');
    assert.equal((await state()).live.sparkplug.seq, 1);
  });

  test("key 2's screen change is a command the library decodes", async () => {
    const from = commands.length;
    assert.equal(await post('/api/press', { key: 2 }), 200);
    const select = await eventually(() => commands.slice(from).flatMap((command) => command.metrics)
      .find((metric) => metric.name === 'hmi/select'), 'hmi/select');
    assert.equal(select.type, 'Int32');
    assert.equal(select.value, 1102);
    const writes = commands.slice(from).flatMap((command) => command.metrics)
      .filter((metric) => metric.name.startsWith('var/'));
    assert.ok(writes.length > 0, 'the screen writes variables before it changes the screen');
    for (const command of commands) {
      const stamp = command.timestamp?.toNumber ? command.timestamp.toNumber() : command.timestamp;
      assert.ok(stamp > 0, 'every command carries its timestamp');
    }
  });

  test('a seq gap takes the node out and asks for a rebirth', async () => {
    const asked = rebirthRequests();
    await publish(nodeTopic('NDATA'), data(5, [{ alias: 1, type: 'Int16', value: 1 }]));
    const lost = await eventually(async () => {
      const s = await state();
      return !s.live.sparkplug.born && s.live.line.state !== 'online' ? s : null;
    }, 'the node out');
    assert.equal(lost.panel.curve.caption, '555', 'nothing of the message applied');
    await eventually(() => rebirthRequests() > asked, 'a rebirth request after the gap');
    // The line's life in the journal: each request, as the panel counts them.
    const journalled = await eventually(async () => {
      const response = await fetch(new URL('/api/journal?kind=line&text=rebirth&limit=1', url));
      const [latest] = (await response.json()).entries;
      return latest && Number(/\((\d+) since/.exec(latest.text)?.[1]) === rebirthRequests() ? latest : null;
    }, 'the rebirth requests journalled');
    assert.equal(journalled.name, 'rebirth');
  });

  test('a payload that is not Sparkplug is refused, counted and changes nothing', async () => {
    await publish(nodeTopic('NBIRTH'), birth());
    await eventually(async () => (await state()).live.sparkplug.born, 'born again');
    const before = await state();
    await publish(nodeTopic('NDATA'), '{"faults": 1, "warnings": 0}');
    const after = await eventually(async () => {
      const s = await state();
      return s.live.rejected === before.live.rejected + 1 ? s : null;
    }, 'one more refused');
    assert.equal(after.live.sparkplug.born, true);
    assert.equal(after.live.sparkplug.seq, before.live.sparkplug.seq);
    assert.equal(after.panel.curve.caption, before.panel.curve.caption);
  });

  test('a birth of 10,000 metrics, larger than 200 KB, is received and applied', async () => {
    const metrics = birthMetrics(0);
    for (let i = metrics.length; i < 10000; ++i) {
      metrics.push({ name: `var/Bench.metric${i}`, alias: i + 100, type: 'Int32', value: i });
    }
    const payload = sparkplug.encodePayload({ timestamp: Date.now(), seq: 0, metrics });
    assert.ok(payload.length > 200 * 1024, `${payload.length} bytes`);
    await publish(nodeTopic('NBIRTH'), payload);
    const born = await eventually(async () => {
      const s = await state();
      return s.live.sparkplug.born && s.bench.variablesUnlisted >= 10000 - birthMetrics(0).length ? s : null;
    }, 'the large birth applied', 10000);
    assert.equal(born.live.sparkplug.seq, 0);
  });

  test('the death withholds every answer', async () => {
    await publish(nodeTopic('NDEATH'), sparkplug.encodePayload(
      { timestamp: Date.now(), metrics: [{ name: 'bdSeq', type: 'Int64', value: 0 }] }));
    const dead = await eventually(async () => {
      const s = await state();
      return s.live.line.state === 'offline' ? s : null;
    }, 'the line offline');
    assert.equal(dead.live.sparkplug.born, false);
    assert.ok(dead.bench.alarms.length > 0);
    for (const alarm of dead.bench.alarms) assert.equal(alarm.answer, 'withheld', JSON.stringify(alarm));
  });

  test('its will says offline when it dies', async () => {
    const watcher = await connect({ clientId: `tahu-will-${process.pid}` });
    const offline = new Promise((resolveOffline) => watcher.on('message', (topic, payload) => {
      const said = JSON.parse(payload.toString());
      if (said.online === false) resolveOffline(said);
    }));
    await watcher.subscribeAsync(stateTopic, { qos: 1 });
    await ended(panel, 'SIGKILL');
    const said = await offline;
    await watcher.endAsync();
    assert.equal(typeof said.timestamp, 'number');
  });

  test('on a new connection its STATE online goes before any command, those waiting included', async () => {
    // A panel that starts without its broker queues its first write (its own name) at once.
    const waiting = await startPanel('mqtt://127.0.0.1:1');
    await ended(waiting.child, 'SIGKILL');
    const watcher = await connect({ clientId: `tahu-order-${process.pid}` });
    const seen = [];
    watcher.on('message', (topic, payload, packet) => {
      if (!packet.retain) seen.push(topic === stateTopic ? `STATE ${JSON.parse(payload.toString()).online}` : 'NCMD');
    });
    await watcher.subscribeAsync([stateTopic, nodeTopic('NCMD')], { qos: 1 });
    ({ child: panel, address: url } = await startPanel());
    await eventually(() => seen.includes('NCMD'), 'the waiting write');
    await watcher.endAsync();
    assert.equal(seen[0], 'STATE true', seen.join(', '));
  });
});
