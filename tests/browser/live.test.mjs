// Two panels on one live line, one of them in the browser: the page shows the line's
// connection, a change made on the bench of the other panel, which drives the line, reaches
// this one's screen through the broker, and a refused message shows in the counts. The broker is the live tests'
// CTest fixture (its folder in BOBBIN_LIVE_BROKER). Last, a panel on the PLC stand-in over Modbus TCP.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchBrowser, outsideHeader, startPanel, stopPanel, paths } from './harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const panelProgram = paths.panel;
const demoProject = paths.demo;
const artifacts = paths.artifacts;
const brokerFolder = process.env.BOBBIN_LIVE_BROKER ?? resolve(here, '../../build/tests/live-broker');

const port = readFileSync(join(brokerFolder, 'ports'), 'utf8').trim().split(/\s+/)[0];
const prefix = `browser/${process.pid}`;
let project;
let shown;
let other;
let browser;
let page;

async function post(base, path, body) {
  const response = await fetch(new URL(path, base), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return response.status;
}

function panelOnLine(id, ...more) {
  return startPanel(panelProgram, ['--project', project, '--broker', `mqtt://127.0.0.1:${port}`,
    '--topic-prefix', prefix, '--panel-id', id, '--state-dir', join(project, 'state'), ...more]);
}

describe('the panel page on a live line', { timeout: 60000 }, () => {
  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'bobbin-live-'));
    cpSync(demoProject, project, { recursive: true });
    // The line says it is there, as bobbin-line does.
    execFileSync('mosquitto_pub', ['-h', '127.0.0.1', '-p', port, '-t', `${prefix}/line/status`, '-r', '-q', '1',
      '-m', JSON.stringify({ state: 'online', birth: 1, since: '2026-12-24T08:00:00Z' })]);
    shown = await panelOnLine('shown');
    other = await panelOnLine('other', '--bench-drives-line');
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.goto(shown.url);
  });

  after(async () => {
    await browser?.close();
    assert.equal(await stopPanel(shown?.child), 0);
    assert.equal(await stopPanel(other?.child), 0);
    // The retained messages of this run go, so that the broker's store does not grow.
    for (const topic of [`${prefix}/alarm/1104/0`, `${prefix}/line/status`, `${prefix}/panel/shown/status`,
      `${prefix}/panel/other/status`]) {
      execFileSync('mosquitto_pub', ['-h', '127.0.0.1', '-p', port, '-t', topic, '-r', '-n']);
    }
    if (project) rmSync(project, { recursive: true, force: true });
  });

  test('shows the line\'s connection beside its own and says the line owns its data', async () => {
    const status = page.locator('#line-status[data-state="connected"]');
    await status.waitFor();
    assert.equal(await status.textContent(), 'line connected');
    assert.equal(await page.locator('#connection').textContent(), 'page live');
    // The broker, the local time and the counts on hover.
    const hover = await status.getAttribute('title');
    assert.match(hover, new RegExp(`broker (mqtt://)?127\\.0\\.0\\.1:${port}, topics ${prefix}/`));
    assert.doesNotMatch(hover, /\d{4}-\d\d-\d\dT/, 'no raw ISO time');
    assert.match(hover, /\d+ received, 0 refused/);
    assert.match(await page.locator('#line-note').textContent(), /line owns/);
    assert.equal(await post(shown.url, '/api/alarm', { screen: 1104, mode: 0, faults: 1, warnings: 0 }), 409);
    assert.equal(await page.locator('#recording-new').isDisabled(), true, 'no new recording on a live line');

    // Even at 800 px the header holds both badges and the recording's buttons.
    await page.setViewportSize({ width: 800, height: 600 });
    const outside = await page.evaluate(outsideHeader);
    assert.deepEqual(outside, []);
    await page.screenshot({ path: join(artifacts, 'page-live-800.png') });
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  test('an alarm answer set on the other panel\'s bench turns this page\'s key red', async () => {
    assert.equal(await post(other.url, '/api/alarm', { screen: 1104, mode: 0, faults: 1, warnings: 0 }), 200);
    await page.locator('#footer .key[data-key="4"][data-color="red"]').waitFor({ timeout: 3000 });
    await page.locator('#panel-frame').screenshot({ path: join(artifacts, 'panel-live.png') });
    await page.screenshot({ path: join(artifacts, 'page-live.png') });
  });

  test('a message the panel refuses shows in the counts and changes nothing', async () => {
    execFileSync('mosquitto_pub', ['-h', '127.0.0.1', '-p', port, '-t', `${prefix}/alarm/1104/0`, '-m', 'red']);
    await page.locator('#line-status[title*="1 refused"]').waitFor({ timeout: 3000 });
    assert.equal(await page.locator('#footer .key[data-key="4"]').getAttribute('data-color'), 'red');
  });
});

// The page of a panel that follows bobbin-line as a Sparkplug B edge node.
describe('the panel page on a Sparkplug B line', { timeout: 60000 }, () => {
  const node = `Browser${process.pid}/Line1`;
  const hostId = `browser-host-${process.pid}`;
  let line;
  let host;
  let stateDir;
  let nodeBrowser;
  let nodePage;

  before(async () => {
    line = spawn(process.env.BOBBIN_LINE ?? resolve(here, '../../build/bobbin-line'),
      ['--broker', `mqtt://127.0.0.1:${port}`, '--sparkplug', node, '--interval', '60'], { stdio: 'ignore' });
    stateDir = mkdtempSync(join(tmpdir(), 'bobbin-sparkplug-'));
    host = await startPanel(panelProgram, ['--project', demoProject, '--broker', `mqtt://127.0.0.1:${port}`,
      '--sparkplug', node, '--panel-id', hostId, '--state-dir', stateDir]);
    nodeBrowser = await launchBrowser();
    nodePage = await nodeBrowser.newPage({ viewport: { width: 1440, height: 900 } });
    await nodePage.goto(host.url);
  });

  after(async () => {
    await nodeBrowser?.close();
    assert.equal(await stopPanel(host?.child), 0);
    line?.kill('SIGTERM');
    // The panel's retained STATE goes, so that the broker's store does not grow.
    execFileSync('mosquitto_pub', ['-h', '127.0.0.1', '-p', port, '-t', `spBv1.0/STATE/${hostId}`, '-r', '-n']);
    if (stateDir) rmSync(stateDir, { recursive: true, force: true });
  });

  test('shows the node, its birth, bdSeq and last seq', async () => {
    await nodePage.locator('#line-status[data-state="connected"]').waitFor();
    const note = nodePage.locator('#line-note');
    await nodePage.waitForFunction(() => /bdSeq \d+, last seq \d+/.test(document.getElementById('line-note').textContent));
    const said = await note.textContent();
    assert.match(said, new RegExp(`Sparkplug B node ${node} \\(host ${hostId}\\): born `));
    assert.doesNotMatch(said, /\d{4}-\d\d-\d\dT/, 'the birth in local time');
    assert.match(await nodePage.locator('#line-status').getAttribute('title'), /Sparkplug B node/);
    await nodePage.screenshot({ path: join(artifacts, 'page-sparkplug.png') });
  });
});

// The page of a panel on the project's PLC stand-in over Modbus TCP.
describe('the panel page on a Modbus TCP line', { timeout: 60000 }, () => {
  let plc;
  let panel;
  let stateDir;
  let plcBrowser;
  let plcPage;

  before(async () => {
    plc = spawn('/usr/bin/python3', [resolve(here, '../../app/modbus_plc.py'), '--commands', '--port', '0'],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    const address = await new Promise((resolveStart, rejectStart) => {
      let output = '';
      plc.stdout.setEncoding('utf8');
      plc.stdout.on('data', (chunk) => {
        output += chunk;
        const found = /listening on (127\.0\.0\.1:\d+)/.exec(output);
        if (found) resolveStart(found[1]);
      });
      plc.on('exit', (code) => rejectStart(new Error(`the PLC stand-in ended with ${code}: ${output}`)));
    });
    stateDir = mkdtempSync(join(tmpdir(), 'bobbin-modbus-'));
    panel = await startPanel(panelProgram, ['--project', demoProject, '--modbus', `tcp://${address}`,
      '--modbus-map', resolve(here, '../../app/modbus_map.json'), '--state-dir', stateDir]);
    plcBrowser = await launchBrowser();
    plcPage = await plcBrowser.newPage({ viewport: { width: 1440, height: 900 } });
    await plcPage.goto(panel.url);
  });

  after(async () => {
    await plcBrowser?.close();
    assert.equal(await stopPanel(panel?.child), 0);
    plc?.kill('SIGTERM');
    if (stateDir) rmSync(stateDir, { recursive: true, force: true });
  });

  test('shows the server, the unit, the last cycle and the problem', async () => {
    await plcPage.locator('#line-status[data-state="connected"]').waitFor();
    await plcPage.waitForFunction(() => /last cycle [\d.]+ ms, every 200 ms/.test(document.getElementById('line-note').textContent));
    assert.match(await plcPage.locator('#line-note').textContent(), /Modbus server tcp:\/\/127\.0\.0\.1:\d+, unit 1: /);
    assert.match(await plcPage.locator('#line-status').getAttribute('title'), /Modbus server tcp:/);
    plc.stdin.write('exception 2\n');
    await plcPage.locator('#line-status[data-state="unknown"]').waitFor();
    await plcPage.waitForFunction(() => /Modbus exception 2 \(illegal data address\) for coil 0 of unit 1/
      .test(document.getElementById('line-note').textContent));
    await plcPage.screenshot({ path: join(artifacts, 'page-modbus.png') });
  });
});
