// The journal and the trend chart in the page: bobbin-panel with a journal of its own in a
// temporary state folder, and a line variable trended besides the curve value. The view
// filters, shows what waits for an acknowledgement first, is acknowledged from the keyboard
// with a comment, follows new entries as the event stream tells of them, and the chart draws
// the curve value from Debian's Chart.js and zooms by asking the panel again. A second panel
// with logins shows that acknowledging takes the role the catalog names. Screenshots of the
// view at 1280, 1024 and 800 go to BOBBIN_ARTIFACTS.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, paths, startPanel, stopPanel } from './harness.mjs';

const TRENDED = 'Ch-1.int_linie<.li_a_bits>';
const CHART = '/javascript/chart.js/chart.esm.js';

let folder;
let panel;
let browser;
let page;
const pageErrors = [];

async function api(path, body) {
  const response = await fetch(new URL(path, panel.url), body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: response.status, answer: await response.json() };
}

// The entries the API has of a filter, newest first.
const entries = async (query) => (await api(`/api/journal?${query}`)).answer.entries;

// What the view shows, group by group: each row's kind and text.
const shownRows = () => page.evaluate(() => Object.fromEntries(['journal-waiting', 'journal-entries'].map((id) => [
  id, [...document.getElementById(id).rows].map((row) => `${row.cells[1].textContent} ${row.cells[4].textContent}`)])));

// Sets the filter's fields (those not named empty) and waits for the view to draw it.
async function filterBy(fields) {
  const form = page.locator('#journal-filter');
  await form.locator('[name="kind"]').selectOption(fields.kind ?? '');
  await form.locator('[name="unacknowledged"]').setChecked(fields.unacknowledged ?? false);
  for (const name of ['screen', 'machine', 'from', 'to', 'text']) await form.locator(`[name="${name}"]`).fill(fields[name] ?? '');
  const answers = Number(await page.locator('#journal-table').getAttribute('data-answers'));
  await form.locator('button[type="submit"]').click();
  await page.waitForFunction((before) => Number(document.getElementById('journal-table').dataset.answers) > before,
    answers);
}

// Runs in the page: what of the journal and the trend lies beyond their places or the window,
// the smallest text there, and the chart's size.
function measureHistory() {
  const area = document.getElementById('history').getBoundingClientRect();
  const wide = [...document.querySelectorAll('#history *')]
    .filter((element) => element.getBoundingClientRect().right > Math.min(area.right, innerWidth) + 0.5)
    .map((element) => element.id || element.className || element.tagName);
  let smallest = Infinity;
  const walker = document.createTreeWalker(document.getElementById('history'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.textContent.trim() && node.parentElement.checkVisibility()) {
      smallest = Math.min(smallest, parseFloat(getComputedStyle(node.parentElement).fontSize));
    }
  }
  const chart = document.getElementById('trend-chart').getBoundingClientRect();
  return { wide, smallest, chart: { width: chart.width, height: chart.height },
    scrollsSideways: document.documentElement.scrollWidth > innerWidth };
}

// Runs in the page: the chart as Chart.js holds it (the same module the page loaded).
async function chartShown(library) {
  const { Chart } = await import(library);
  const chart = Chart.getChart(document.getElementById('trend-chart'));
  return { most: chart.data.datasets[1].data.map((point) => point.y), least: chart.data.datasets[0].data.map((point) => point.y),
    pens: chart.data.datasets.length, axes: Object.keys(chart.scales).sort(),
    min: chart.scales.x.min, max: chart.scales.x.max, left: chart.chartArea.left, right: chart.chartArea.right,
    top: chart.chartArea.top, bottom: chart.chartArea.bottom };
}

describe('the journal and the trend in the page', { timeout: 120000 }, () => {
  before(async () => {
    mkdirSync(paths.artifacts, { recursive: true });
    folder = mkdtempSync(join(tmpdir(), 'bobbin-journal-'));
    cpSync(paths.demo, join(folder, 'project'), { recursive: true });
    panel = await startPanel(paths.panel, ['--project', join(folder, 'project'), '--state-dir', join(folder, 'state'),
      '--panel-id', 'p1', '--trend', TRENDED]);
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    // Alarms before the page opens, and one after another so that their order shows.
    await api('/api/alarm', { screen: 1104, mode: 0, faults: 2, warnings: 0 });
    await api('/api/alarm', { screen: 1105, mode: 0, faults: 0, warnings: 1 });
    await api('/api/header', { event: 'highalarm', number: 17, machine: 2 });
    await api('/api/alarm', { screen: 1105, mode: 0, answer: 'default' });
    await page.goto(panel.url);
    await page.locator('#connection[data-state="live"]').waitFor();
    await page.locator('#journal-waiting tr').first().waitFor();
  });

  after(async () => {
    await browser?.close();
    assert.equal(await stopPanel(panel?.child), 0);
    if (folder) rmSync(folder, { recursive: true, force: true });
    assert.deepEqual(pageErrors, [], 'nothing escapes the page\'s scripts');
  });

  test('alarms that wait come first, and the filters narrow the view as the API does', async () => {
    const shown = await shownRows();
    assert.deepEqual(shown['journal-waiting'], ['alarm screen 1105 mode 0: faults 0, warnings 1',
      'alarm screen 1104 mode 0: faults 2, warnings 0']);
    // Newer than both, yet below them; no samples in the default view.
    assert.ok(shown['journal-entries'].includes('alarm screen 1105 mode 0: default'), shown['journal-entries'].join('\n'));
    assert.ok(shown['journal-entries'].every((row) => !row.startsWith('sample')));
    assert.ok(shown['journal-entries'].some((row) => row.startsWith('header')));

    const future = new Date(Date.now() + 3600e3);
    // Chromium drops zero seconds from the field's value, and a fill that reads back otherwise fails.
    const local = (time) => new Date(time.getTime() - time.getTimezoneOffset() * 60000).toISOString().slice(0, 19)
      .replace(/:00$/, '');
    const cases = [
      [{ kind: 'alarm' }, (row) => row.startsWith('alarm ')],
      [{ kind: 'header', machine: '2' }, (row) => row.startsWith('header ') && row.includes('17')],
      [{ screen: '1105' }, (row) => row.includes('screen 1105')],
      [{ text: 'FAULTS 2' }, (row) => row.includes('faults 2')],
      [{ unacknowledged: true }, (row) => row.startsWith('alarm ') && !row.includes('default')],
    ];
    for (const [fields, fits] of cases) {
      await filterBy(fields);
      const rows = await shownRows();
      const all = [...rows['journal-waiting'], ...rows['journal-entries']];
      assert.ok(all.length > 0, `${JSON.stringify(fields)}: something shows`);
      assert.deepEqual(all.filter((row) => !fits(row)), [], JSON.stringify(fields));
    }
    // Every kind the catalog names is one the API takes.
    for (const kind of await page.locator('#journal-filter [name="kind"] option').evaluateAll(
      (options) => options.map((option) => option.value))) {
      await filterBy({ kind });
      assert.equal(await page.locator('#journal-status').textContent(), '', `kind "${kind}"`);
    }
    await filterBy({ from: local(future) });
    assert.equal(await page.locator('#journal-count').textContent(), 'none match the filter');
    // A range that ends before it begins is the panel's to refuse, and the view says why.
    await filterBy({ from: local(future), to: local(new Date()) });
    assert.equal(await page.locator('#journal-status').textContent(), 'The journal: 400 from: later than to');
    // The export names the same filter.
    assert.match(await page.locator('#journal-export').getAttribute('href'), /^\/api\/journal\.csv\?.*from=/);
    await filterBy({});
  });

  test('an alarm is acknowledged from the keyboard with a comment, and moves down', async () => {
    const first = page.locator('#journal-waiting tr').first();
    await page.locator('#journal-filter button[type="reset"]').focus();
    // Tab leaves the form's last button for the waiting alarms, the table's first stop.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.closest('tbody')?.id), 'journal-waiting');
    await page.keyboard.press('ArrowDown');
    const second = page.locator('#journal-waiting tr').nth(1);
    assert.equal(await second.evaluate((row) => row === document.activeElement), true);
    const text = await second.locator('td').nth(4).textContent();
    await page.keyboard.press('Enter');
    const dialog = page.locator('#ack-box');
    await dialog.waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.name), 'comment');
    await page.keyboard.type('unwinder checked, "belt" changed');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'hidden' });
    await page.locator('#journal-status', { hasText: `Acknowledged: ${text}` }).waitFor();
    // The one left waits alone at the top, with the focus; the other is acknowledged below.
    assert.equal(await page.locator('#journal-waiting tr').count(), 1);
    assert.equal(await first.evaluate((row) => row === document.activeElement), true);
    const moved = page.locator('#journal-entries tr', { hasText: text });
    assert.equal(await moved.locator('td').nth(5).textContent(), 'acknowledged');

    const [ack] = await entries('kind=ack');
    assert.equal(ack.text, 'acknowledged by panel: unwinder checked, "belt" changed');
    // Escape closes the form and sends nothing.
    await first.focus();
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'visible' });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    assert.equal((await entries('kind=ack')).length, 1);
    assert.equal(await first.evaluate((row) => row === document.activeElement), true);
  });

  test('the view follows new entries as the stream tells of them, and waits while follow is off', async () => {
    await api('/api/alarm', { screen: 1106, mode: 0, faults: 1, warnings: 0 });
    await page.locator('#journal-waiting tr', { hasText: 'screen 1106' }).waitFor({ timeout: 5000 });
    await page.locator('#journal-follow').uncheck();
    // What the stream asked for before is in; nothing more comes while follow is off.
    await page.locator('#journal-table[data-busy="false"]').waitFor();
    await api('/api/alarm', { screen: 1107, mode: 0, faults: 3, warnings: 0 });
    await page.locator('#journal-status', { hasText: 'follow is off' }).waitFor({ timeout: 5000 });
    assert.equal(await page.locator('#journal-table tr', { hasText: 'screen 1107' }).count(), 0);
    await page.locator('#journal-follow').check();
    await page.locator('#journal-waiting tr', { hasText: 'screen 1107' }).waitFor({ timeout: 5000 });
  });

  test('older entries come a page at a time, and stay shown while the view follows', async () => {
    for (let number = 1; number <= 110; number++) await api('/api/header', { event: 'highalarm', number, machine: 3 });
    await filterBy({ kind: 'header', machine: '3' });
    const rows = page.locator('#journal-entries tr');
    assert.equal(await rows.count(), 100);
    assert.equal(await rows.last().locator('td').nth(4).textContent(), 'high alarm 11 on machine 3');
    await page.locator('#journal-more').click();
    await page.locator('#journal-more').waitFor({ state: 'hidden' });
    assert.equal(await rows.count(), 110);
    assert.equal(await rows.last().locator('td').nth(4).textContent(), 'high alarm 1 on machine 3');
    await api('/api/header', { event: 'highalarm', number: 111, machine: 3 });
    await page.locator('#journal-entries tr', { hasText: 'high alarm 111 on machine 3' }).waitFor({ timeout: 5000 });
    assert.equal(await rows.count(), 111, 'the older page stays below the new first one');
    await filterBy({});
  });

  test('the trend chart draws the curve value and zooms by asking the panel again', async () => {
    const values = [140, 260, 90, 200, 125];
    for (const value of values) {
      await api('/api/curve', { value, type: 'Double' });
      // More than the 100 ms between two samples of one value.
      await new Promise((wake) => setTimeout(wake, 150));
    }
    const chart = page.locator('#trend-chart');
    await page.locator('#trend-names label[data-name="curve"][data-samples="5"]').waitFor({ timeout: 5000 });
    let shown = await page.evaluate(chartShown, CHART);
    assert.equal(Math.max(...shown.most), 260);
    assert.equal(Math.min(...shown.least), 90);
    assert.ok(shown.max - shown.min === 600000, 'ten minutes up to now');
    // The trended line variable is a pen beside it, on an axis of its own, until it is unticked.
    assert.deepEqual(await page.locator('#trend-names label').allTextContents(), ['curve', TRENDED]);
    assert.equal(shown.pens, 4);
    assert.deepEqual(shown.axes, ['x', 'y0', 'y1']);
    await page.locator('#trend-names label', { hasText: TRENDED }).locator('input').uncheck();
    await page.waitForFunction(async (library) => {
      const { Chart } = await import(library);
      return Chart.getChart(document.getElementById('trend-chart')).data.datasets.length === 2;
    }, CHART);
    shown = await page.evaluate(chartShown, CHART);

    // A drag across the middle half of the chart asks for that half.
    const box = await chart.boundingBox();
    const y = box.y + (shown.top + shown.bottom) / 2;
    const across = (share) => box.x + shown.left + share * (shown.right - shown.left);
    const asked = page.waitForRequest((request) => request.url().includes('/api/trend?'));
    await page.mouse.move(across(0.25), y);
    await page.mouse.down();
    await page.mouse.move(across(0.5), y, { steps: 4 });
    await page.mouse.move(across(0.75), y, { steps: 4 });
    await page.mouse.up();
    const query = new URL((await asked).url()).searchParams;
    const span = Number(query.get('to')) - Number(query.get('from'));
    assert.ok(Math.abs(span - 300000) < 10000, `a drag over half of ten minutes asks for ${span} ms`);
    await page.locator('#trend-now[aria-pressed="false"]').waitFor();
    shown = await page.evaluate(chartShown, CHART);
    assert.ok(Math.abs(shown.max - shown.min - span) < 1);
    // The keyboard zooms in on the chart, and End goes back to now.
    await chart.focus();
    const zoomed = page.waitForRequest((request) => request.url().includes('/api/trend?'));
    await page.keyboard.press('+');
    const narrower = new URL((await zoomed).url()).searchParams;
    assert.ok(Math.abs(Number(narrower.get('to')) - Number(narrower.get('from')) - span / 2) < 2);
    await page.keyboard.press('End');
    await page.locator('#trend-now[aria-pressed="true"]').waitFor();
    await page.locator('#trend-range', { hasText: 'to now' }).waitFor();
  });

  test('at 1280, 1024 and 800 the view and the chart fit the window and read at 12 px or more', async () => {
    for (const [width, height] of [[1280, 900], [1024, 768], [800, 600]]) {
      await page.setViewportSize({ width, height });
      await page.locator('#history').scrollIntoViewIfNeeded();
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const shown = await page.evaluate(measureHistory);
      await page.locator('#history').screenshot({ path: join(paths.artifacts, `journal-${width}.png`) });
      assert.deepEqual(shown.wide, [], `${width}: nothing wider than the view`);
      assert.equal(shown.scrollsSideways, false, `${width}: no sideways scrolling`);
      assert.ok(shown.smallest >= 12, `${width}: text at ${shown.smallest} px`);
      assert.ok(shown.chart.width >= 0.3 * width && shown.chart.height >= 250, `${width}: chart ${JSON.stringify(shown.chart)}`);
    }
    await page.setViewportSize({ width: 1280, height: 900 });
  });

  test('without Chart.js the trend says which package brings it, and the journal still works', async () => {
    const bare = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    try {
      bare.on('pageerror', (error) => pageErrors.push(error.message));
      // As the panel answers where libjs-chart.js is not installed.
      await bare.route(`**${CHART}`, (route) => route.fulfill({ status: 404, contentType: 'application/json',
        body: JSON.stringify({ error: 'chart.js is not installed on this machine: the Debian package libjs-chart.js '
          + 'puts it in /usr/share/javascript/chart.js' }) }));
      await bare.goto(panel.url);
      await bare.locator('#trend-status', { hasText: 'No trend chart: chart.js is not installed on this machine: the Debian '
        + 'package libjs-chart.js' }).waitFor();
      await bare.locator('#journal-waiting tr').first().waitFor();
      assert.equal(await bare.locator('#trend-in').isDisabled(), true);
    } finally {
      await bare.close();
    }
  });
});

describe('acknowledging on a panel whose people log in', { timeout: 60000 }, () => {
  let people;
  let other;
  let secured;
  const password = 'a long enough password';

  before(async () => {
    people = mkdtempSync(join(tmpdir(), 'bobbin-journal-people-'));
    const users = join(people, 'users');
    cpSync(paths.demo, join(people, 'project'), { recursive: true });
    for (const [name, role] of [['vera', 'viewer'], ['otto', 'operator']]) {
      execFileSync(paths.panel, ['--users', users, '--add-user', name, '--role', role], { input: `${password}\n` });
    }
    // The demo's first view: alarms on keys 4 and 5 wait for their acknowledgement.
    secured = await startPanel(paths.panel, ['--project', join(people, 'project'), '--state-dir', join(people, 'state'),
      '--users', users, '--scenario', join(paths.demo, 'start.scn')]);
    other = await launchBrowser();
  });

  after(async () => {
    await other?.close();
    assert.equal(await stopPanel(secured?.child), 0);
    if (people) rmSync(people, { recursive: true, force: true });
  });

  async function logIn(name) {
    const context = await other.newContext({ viewport: { width: 1280, height: 900 } });
    const shown = await context.newPage();
    shown.on('pageerror', (error) => pageErrors.push(error.message));
    await shown.goto(secured.url);
    await shown.locator('#login-form [name=user]').fill(name);
    await shown.locator('#login-form [name=password]').fill(password);
    await shown.locator('#login-form button[type=submit]').click();
    await shown.locator('#user .badge-value', { hasText: name }).waitFor();
    await shown.locator('#journal-waiting tr').first().waitFor();
    return { context, shown };
  }

  test('a viewer sees what waits but may not acknowledge; an operator does, named in the entry', async () => {
    const viewer = await logIn('vera');
    try {
      const button = viewer.shown.locator('#journal-waiting tr button').first();
      assert.equal(await button.isDisabled(), true);
      assert.equal(await button.getAttribute('title'), 'Acknowledging needs the role operator; vera is viewer');
      await viewer.shown.locator('#journal-waiting tr').first().focus();
      await viewer.shown.keyboard.press('Enter');
      await viewer.shown.locator('#journal-status', { hasText: 'needs the role operator' }).waitFor();
      assert.equal(await viewer.shown.locator('#ack-box').isVisible(), false);
    } finally {
      await viewer.context.close();
    }
    const operator = await logIn('otto');
    try {
      const waiting = await operator.shown.locator('#journal-waiting tr').count();
      await operator.shown.locator('#journal-waiting tr button').first().click();
      await operator.shown.locator('#ack-form [name=comment]').fill('seen');
      await operator.shown.locator('#ack-form button[type=submit]').click();
      await operator.shown.locator('#journal-status', { hasText: 'Acknowledged' }).waitFor();
      assert.equal(await operator.shown.locator('#journal-waiting tr').count(), waiting - 1);
      await operator.shown.locator('#journal-entries tr[data-kind="ack"]', { hasText: 'acknowledged by otto: seen' })
        .waitFor();
      assert.equal(await operator.shown.locator('#journal-entries tr[data-kind="ack"] td').nth(5).textContent(),
        'otto (operator)');
    } finally {
      await operator.context.close();
    }
  });
});
