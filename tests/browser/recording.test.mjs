// Recording in the browser: a session operated on the page, saved with "Save as scenario",
// replays through bobbin-sim with every expectation holding; so does the file that
// --record writes when the panel ends.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startPanel, stopPanel, paths } from './harness.mjs';

const panelProgram = paths.panel;
const simProgram = paths.sim;
const demoProject = paths.demo;

let folder;
let project;
let panel;
let base;
let browser;
let page;
const pageErrors = [];

async function post(path, body) {
  const response = await fetch(new URL(path, base), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  assert.ok(response.ok, `${path}: ${response.status} ${await response.text()}`);
}

// Replays a scenario file on the project its first line names; the runner's last line
// counts the expectations.
function replay(file) {
  const run = spawnSync(simProgram, ['--quiet', file], { encoding: 'utf8' });
  const summary = /(\d+) passed, (\d+) failed/.exec(run.stdout);
  return { status: run.status, output: run.stdout + run.stderr, passed: Number(summary?.[1] ?? 0) };
}

describe('recording a session', { timeout: 90000 }, () => {
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'bobbin-recording-'));
    project = join(folder, 'project');
    cpSync(demoProject, project, { recursive: true });
    ({ child: panel, url: base } = await startPanel(panelProgram, ['--project', project, '--locale', 'de-DE',
      '--record', join(folder, 'at-end.scn')]));
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(base);
    await page.locator('#connection[data-state="live"]').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stopPanel(panel);
    if (folder) rmSync(folder, { recursive: true, force: true });
    assert.deepEqual(pageErrors, [], 'nothing escapes the page\'s scripts');
  });

  test('"Save as scenario" downloads a file that bobbin-sim replays', async () => {
    await post('/api/alarm', { screen: 1104, mode: 0, faults: 2, warnings: 1 });
    await page.locator('#footer .key[data-key="4"][data-color="red"]').waitFor({ timeout: 2500 });
    await page.locator('#footer .key[data-key="4"]').click();
    await post('/api/variable', { name: 'parameter<.maschinenbez_1>', value: 'M "1" # \\', type: 'String' });
    await page.locator('#recording-check').click();
    await page.locator('#recording-status', { hasText: 'Check here: done' }).waitFor();

    const [download] = await Promise.all([page.waitForEvent('download'),
      page.locator('#recording-save').click()]);
    assert.match(download.suggestedFilename(), /^bobbin-\d{4}-\d\d-\d\d-\d{6}\.scn$/);
    const file = join(folder, 'saved.scn');
    await download.saveAs(file);
    const text = readFileSync(file, 'utf8');
    assert.match(text, /^# project: /);
    assert.match(text, /^press 4$/m);
    assert.match(text, /^locale de-DE$/m);
    assert.match(text, /^# Checked here\.$/m);

    const run = replay(file);
    assert.equal(run.status, 0, run.output);
    assert.ok(run.passed > 50, run.output);
  });

  test('"New recording" starts the scenario afresh', async () => {
    await page.locator('#recording-new').click();
    await page.locator('#recording-status', { hasText: 'New recording: done' }).waitFor();
    await page.locator('#recording-check').click();
    await page.locator('#recording-status', { hasText: 'Check here: done' }).waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'),
      page.locator('#recording-save').click()]);
    const file = join(folder, 'new.scn');
    await download.saveAs(file);
    const text = readFileSync(file, 'utf8');
    assert.doesNotMatch(text, /^press 4$/m, 'what came before is left out');
    assert.match(text, /^# Checked here\.$/m);
    const run = replay(file);
    assert.equal(run.status, 0, run.output);
    assert.ok(run.passed > 50, run.output);
  });

  test('--record writes the session when the panel ends', async () => {
    assert.equal(await stopPanel(panel), 0);
    const run = replay(join(folder, 'at-end.scn'));
    assert.equal(run.status, 0, run.output);
    assert.ok(run.passed > 50, run.output);
  });
});
