// The panel page in a real browser: build/bobbin-panel on a copy of the demo project, on a
// free loopback port, and Debian's Chromium driven by Playwright. Screenshots of the panel
// at each resolution and of the page at each window size go to BOBBIN_ARTIFACTS.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, outsideHeader, startPanel as startPanelProgram, stopPanel as stopProgram, paths } from './harness.mjs';

const panelProgram = paths.panel;
const demoProject = paths.demo;
const artifacts = paths.artifacts;

let project;
let panel;
let base;
let browser;
let page;
const pageErrors = [];

// Starts the panel on `listen` (a free port unless given) and resolves once it prints its address.
function startPanel(listen = '127.0.0.1:0') {
  // In German, where these panels mostly run.
  return startPanelProgram(panelProgram, ['--project', project, '--locale', 'de-DE'], listen);
}

async function api(path, body) {
  const response = await fetch(new URL(path, base), body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: response.status, answer: await response.json() };
}

const state = async () => (await api('/api/state')).answer;
const key = (number) => page.locator(`#footer .key[data-key="${number}"]`);

async function screenshot(name) {
  await page.locator('#panel-frame').screenshot({ path: join(artifacts, `panel-${name}.png`) });
  await page.screenshot({ path: join(artifacts, `page-${name}.png`) });
}

async function stopPanel() {
  if (!panel || panel.exitCode !== null) return;
  const ended = new Promise((resolveEnd) => panel.on('exit', (code, signal) => resolveEnd({ code, signal })));
  panel.kill('SIGTERM');
  const { code } = await ended;
  assert.equal(code, 0, 'bobbin-panel ends cleanly on SIGTERM');
}

const traceText = () => page.locator('#trace').textContent();
// Opens the bench's section that holds `selector`.
const openSection = (selector) => page.locator(selector).evaluate((element) => {
  element.closest('details').open = true;
});

// Runs in the page: where the panel, its footer, the bench and the drawer's handle are, and
// the smallest text in the window as it shows on screen
// (inside the panel, its font size times the panel's scale).
function measureLayout() {
  const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
  const frame = document.getElementById('panel-frame');
  const scale = frame.getBoundingClientRect().width / frame.offsetWidth;
  let smallest = { size: Infinity, text: '' };
  let smallestOutside = { size: Infinity, text: '' };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.textContent.trim() || !element.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const shown = range.getBoundingClientRect();
    if (shown.width === 0 || shown.bottom <= 0 || shown.top >= innerHeight || shown.right <= 0
      || shown.left >= innerWidth) continue;
    const inPanel = frame.contains(element);
    const size = parseFloat(getComputedStyle(element).fontSize) * (inPanel ? scale : 1);
    if (size < smallest.size) smallest = { size, text: node.textContent.trim().slice(0, 40) };
    if (!inPanel && size < smallestOutside.size) smallestOutside = { size, text: node.textContent.trim().slice(0, 40) };
  }
  return { scale, smallest, smallestOutside, frame: box('panel-frame'), footer: box('footer'), bench: box('bench'), curve: box('curve'),
    handle: box('bench-handle'), scrollsSideways: document.documentElement.scrollWidth > innerWidth,
    wide: [...document.querySelectorAll('body *')].filter((element) => element.getBoundingClientRect().right > innerWidth + 0.5)
      .map((element) => element.id || element.className || element.tagName) };
}

// Runs in the page: the labels of the shown keys that do not show whole.
function cutKeyLabels() {
  return [...document.querySelectorAll('#footer .key .label')]
    .filter((label) => label.textContent && (label.scrollWidth > label.clientWidth + 0.5
      || label.scrollHeight > label.clientHeight + 0.5))
    .map((label) => label.textContent);
}

// Runs in the page: the focused element's ring as it shows (the frame's is its ::after), its
// colour's contrast against the colour it lies on, and whether anything around it clips it.
function focusRing() {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((channel) => {
      const c = Number(channel) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (one, other) => {
    const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
  };
  const element = document.activeElement;
  const frame = element.id === 'panel-frame';
  const style = getComputedStyle(element, frame ? '::after' : null);
  const colour = frame ? style.borderTopColor : style.outlineColor;
  const width = parseFloat(frame ? style.borderTopWidth : style.outlineWidth);
  // What the ring lies on: the key's own colour inside it, the page around anything else
  // (the frame's ring lies between its two black lines).
  let under = getComputedStyle(document.body).backgroundColor;
  if (element.classList.contains('key')) under = getComputedStyle(element).backgroundColor;
  if (frame) under = 'rgb(0, 0, 0)';
  if (under === 'rgba(0, 0, 0, 0)') under = getComputedStyle(document.documentElement).backgroundColor;
  const shown = element.getBoundingClientRect();
  const clipped = [];
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    if (getComputedStyle(parent).overflow === 'visible') continue;
    const room = parent.getBoundingClientRect();
    const reach = frame || style.outlineOffset.startsWith('-') ? 0 : width;
    if (shown.left - reach < room.left - 0.5 || shown.top - reach < room.top - 0.5
      || shown.right + reach > room.right + 0.5 || shown.bottom + reach > room.bottom + 0.5) {
      clipped.push(parent.id || parent.className || parent.tagName);
    }
  }
  return { id: element.id || element.className, style: frame ? style.borderTopStyle : style.outlineStyle,
    width, contrast: contrast(colour, under), clipped };
}

async function resetAlarms() {
  for (const { screen, mode } of (await api('/api/catalog')).answer.alarmQueries) {
    await api('/api/alarm', { screen, mode, answer: 'default' });
  }
}

describe('the panel page', { timeout: 90000 }, () => {
  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'bobbin-panel-'));
    cpSync(demoProject, project, { recursive: true });
    ({ child: panel, url: base } = await startPanel());
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(base);
    await page.locator('#connection[data-state="live"]').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stopPanel();
    if (project) rmSync(project, { recursive: true, force: true });
    assert.deepEqual(pageErrors, [], 'nothing escapes the page\'s scripts');
  });

  test('shows the footer as the screen set it', async () => {
    await page.locator('#footer .key[data-key="11"] .face[data-picture="loaded"]').waitFor();
    const enabled = await page.$$eval('#footer .key', (keys) => keys.map((k) => !k.disabled));
    // Machine 1: the INI uses every key; 1 and 2 wait for the header, 3 for alarms, 6 for standstill.
    assert.deepEqual(enabled, [false, false, false, true, true, false, true, true, true, true, true]);
    assert.equal(await key(4).locator('.label').textContent(), 'Unwinder 1');
    assert.equal(await key(4).getAttribute('data-text-index'), '1104');
    assert.equal(await key(1).locator('.label').textContent(), '');
    assert.equal(await key(4).getAttribute('data-color'), 'grey');
    assert.match(await key(11).getAttribute('title'), /F_Exit_1280\.gif/);
    assert.equal(await page.locator('#heading').textContent(), 'Bobbin unwinder');
    assert.equal(await page.locator('#curve').textContent(), '125');
    assert.equal((await state()).bench.locale, 'de-DE');
    assert.match(await page.locator('#panel-facts').textContent(), /locale de-DE/);
    const box = await page.$eval('#footer', (footer) => [footer.style.top, footer.style.width]);
    assert.deepEqual(box, ['916px', '1280px']);
    await screenshot('1280');
  });

  test('an alarm answer set in the test bench turns its key red within a tick', async () => {
    const form = page.locator('#alarm-form');
    await form.locator('select[name="query"]').selectOption('1104:0');
    await form.locator('select[name="answer"]').selectOption('answered');
    await form.locator('input[name="faults"]').fill('2');
    await form.locator('input[name="warnings"]').fill('1');
    await form.locator('button[type="submit"]').click();
    await page.locator('#footer .key[data-key="4"][data-color="red"]').waitFor({ timeout: 2200 });
    assert.equal(await key(5).getAttribute('data-color'), 'grey');
    await resetAlarms();
  });

  test('key 3 runs the alarm test through its steps and back', async () => {
    // Three alarms on the machine: key 3 is offered, with three test steps.
    await api('/api/alarm', { screen: 0, mode: 0, faults: 2, warnings: 1 });
    await page.locator('#footer .key[data-key="3"]:enabled').waitFor({ timeout: 2500 });
    await page.locator('#panel-frame').focus();
    await page.keyboard.press('F3');
    await page.locator('#header-test').waitFor({ state: 'visible' });
    await page.locator('#ai-test', { hasText: 'step 1 of 3' }).waitFor();
    await key(3).click();
    await page.locator('#ai-test', { hasText: 'step 2 of 3' }).waitFor();
    await key(3).click();
    await page.locator('#ai-test', { hasText: 'step 3 of 3' }).waitFor();
    await key(3).click();
    await page.locator('#header-test').waitFor({ state: 'hidden' });
    await page.locator('#ai-test', { hasText: 'Alarm test off' }).waitFor();
    assert.equal((await state()).panel.alarmInfo.nextTestSteps, 2);
    await resetAlarms();
  });

  test('a missing picture\'s message box holds ticks and events until OK', async () => {
    const symbol = page.locator('#symbol-form');
    await symbol.locator('input[name="name"]').fill('Symbols\\Missing.gif');
    await symbol.locator('button[type="submit"]').click();
    const dialog = page.locator('dialog#message-box');
    await dialog.waitFor({ state: 'visible' });
    assert.match(await dialog.locator('#message-text').textContent(),
      /^Picture '.*\/Symbols\/Missing\.gif' can not be loaded !$/);

    const held = await state();
    // An event asked for meanwhile waits: the answer says it is queued.
    // It is answered once it has waited 1.5 s, more than a tick's second, with the box open.
    const queued = await api('/api/header', { event: 'present' });
    assert.equal(queued.status, 202);
    const still = await state();
    assert.equal(still.ticks, held.ticks, 'no tick while the box is open');
    assert.equal(still.panel.footer.keys[0].enabled, false, 'no event while the box is open');
    assert.notEqual(still.messageBox, null);

    const status = page.locator('#bench-status');
    await status.locator('text=Symbol: queued (the panel is held)').waitFor();
    await page.locator('#message-ok').click();
    await dialog.waitFor({ state: 'hidden' });
    await status.locator('text=Symbol: done').waitFor({ timeout: 2000 });
    await page.locator('#footer .key[data-key="1"]:enabled').waitFor({ timeout: 2000 });
    await page.waitForFunction((ticks) => Number(document.body.dataset.ticks) > ticks, held.ticks,
      { timeout: 2500 });
    const symbols = page.locator('#ai-symbols li', { hasText: 'Missing.gif' });
    assert.equal(await symbols.getAttribute('data-loaded'), 'false');
    assert.equal(await symbols.locator('img').count(), 0, 'an empty face, no broken image');
  });

  test('switching to 800 and 1024 lays the panel out again', async () => {
    const form = page.locator('#panel-form');
    await form.locator('select[name="resolution"]').selectOption('800');
    await form.locator('button[type="submit"]').click();
    await page.locator('#panel-frame[data-resolution="800"]').waitFor();
    await page.locator('#footer .key[data-key="11"] .face[data-picture="loaded"]').waitFor();
    const footer = await page.$eval('#footer', (element) => ({
      top: parseFloat(element.style.top), width: parseFloat(element.style.width) }));
    // 13740 twips scaled by 600 / 1024, on 15 twips per pixel.
    assert.ok(Math.abs(footer.top - 13740 * 0.5859375 / 15) < 0.01, `footer top ${footer.top}`);
    assert.equal(footer.width, 800);
    assert.match(await key(11).getAttribute('title'), /F_Exit_800\.gif/);
    const shown = await state();
    assert.equal(shown.panel.surface.twipsWidth, 12000);
    assert.equal(shown.panel.surface.twipsHeight, 9000);
    assert.equal(shown.panel.heading.fontClass, 'LSU15');
    // The project's background for this width, whole on the panel.
    assert.deepEqual([shown.panel.surface.picture.width, shown.panel.surface.picture.height], [800, 600]);
    assert.match(shown.panel.surface.picture.url, /800\/Q84_Bobbin\/Q84_Bobbin\.bmp$/);
    await screenshot('800');

    await form.locator('select[name="resolution"]').selectOption('1024');
    await form.locator('button[type="submit"]').click();
    await page.locator('#panel-frame[data-resolution="1024"]').waitFor();
    await page.locator('#footer .key[data-key="11"] .face[data-picture="loaded"]').waitFor();
    assert.equal(await page.$eval('#footer', (element) => element.style.top), '687px');
    await screenshot('1024');
  });

  test('a bad request gets a 400 that says what was wrong, and changes nothing', async () => {
    const before = await state();
    const cases = [
      ['/api/press', { key: 12 }, /key.*1 to 11/],
      ['/api/press', { key: '4' }, /key.*integer/],
      ['/api/variable', { name: 'Ch-1.nothing', value: 1 }, /no HMI variable.*Ch-1\.nothing/],
      ['/api/variable', { name: 'parameter<.aufloesung>', value: 'wide', type: 'Integer' }, /value.*integer/],
      ['/api/alarm', { screen: 1110, mode: 0, faults: 1, warnings: 0 }, /screen.*1110/],
      ['/api/fault', { member: 'Fußzeile.Nothing' }, /member.*Fußzeile\.Nothing/],
    ];
    for (const [path, body, message] of cases) {
      const answer = await page.evaluate(async ({ path, body }) => {
        const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body) });
        return { status: response.status, body: await response.json() };
      }, { path, body });
      assert.equal(answer.status, 400, `${path} ${JSON.stringify(body)}`);
      assert.match(answer.body.error, message);
    }
    const after = await state();
    assert.equal(after.done, before.done, 'no request reached the panel');
    assert.deepEqual(after.bench, before.bench);
  });
  test('a value or a text too long for its place ends in an ellipsis and shows whole on hover', async () => {
    const curve = page.locator('#curve');
    // Three digits fit, as the label was made for them, whatever font stands in for the screen's.
    for (const [value, cut] of [[125, false], [1234567, true], [-12345.678, true]]) {
      await api('/api/curve', { value, type: 'Double' });
      const { caption } = (await state()).panel.curve;
      await page.waitForFunction((shown) => document.getElementById('curve').textContent === shown, caption);
      const shown = await curve.evaluate((element) => ({
        overflows: element.scrollWidth > element.clientWidth,
        mark: getComputedStyle(element).textOverflow,
        title: element.title,
      }));
      assert.equal(shown.overflows, cut, `${caption} is ${cut ? 'wider' : 'no wider'} than its label`);
      assert.equal(shown.mark, 'ellipsis', `a cut of ${caption} shows its mark`);
      assert.ok(shown.title.startsWith(`${caption} (`), `the hover shows ${caption}: ${shown.title}`);
      if (cut) await page.locator('#panel-frame').screenshot({ path: join(artifacts, `panel-cut-${value}.png`) });
    }
    await api('/api/curve', { value: 125, type: 'Double' });

    // A refused path loads nothing and opens no box: the trace says why, and the long
    // name is cut in the alarm information as well.
    const name = `..\\${'Refused'.repeat(30)}.gif`;
    await api('/api/alarminfo', { event: 'symbol', name });
    const shown = page.locator('#ai-symbols .symbol-name').last();
    await page.locator('#trace div', { hasText: 'no picture for the symbol: the host refused its path' }).last()
      .waitFor();
    assert.equal(await shown.getAttribute('title'), name);
    assert.ok(await shown.evaluate((element) => element.scrollWidth > element.clientWidth
      && getComputedStyle(element).textOverflow === 'ellipsis'));
    assert.equal((await state()).messageBox, null);
  });

  test('a bench field follows the state until the user edits it, and again after Escape or submit', async () => {
    const machine = page.locator('#panel-form input[name="machine"]');
    const bits = page.locator('#line-form input[name="bits"]');
    const ticks = Number(await page.evaluate(() => document.body.dataset.ticks));
    await machine.fill('2');
    await page.locator('#trace').click(); // the edit stays when the field loses the focus
    await page.waitForFunction((seen) => Number(document.body.dataset.ticks) >= seen + 2, ticks, { timeout: 4000 });
    assert.equal(await machine.inputValue(), '2', 'two ticks later the edit is still there');
    await machine.press('Escape');
    assert.equal(await machine.inputValue(), '1', 'Escape goes back to the machine shown');

    await api('/api/variable', { name: 'Ch-1.int_linie<.li_a_bits>', value: 4, type: 'Integer' });
    await page.waitForFunction(() => document.querySelector('#line-form input[name="bits"]').value === '4');
    await bits.fill('1');
    await page.locator('#line-form button[type="submit"]').click();
    await page.locator('#bench-status', { hasText: 'Line bits: done' }).waitFor();
    await api('/api/variable', { name: 'Ch-1.int_linie<.li_a_bits>', value: 2, type: 'Integer' });
    await page.waitForFunction(() => document.querySelector('#line-form input[name="bits"]').value === '2',
      null, { timeout: 2000 });
    await api('/api/variable', { name: 'Ch-1.int_linie<.li_a_bits>', value: 0, type: 'Integer' });
  });

  test('the focus stays on a Heal button and on a table row while states arrive', async () => {
    await api('/api/fault', { member: 'Fußzeile.KeyColor', arg: '4', once: false });
    await api('/api/fault', { member: 'ScreenHost.GetScreenAlarmState', once: true });
    const heal = page.locator('#fault-list button[aria-label="Heal Fußzeile.KeyColor (4)"]');
    await openSection('#fault-list');
    await heal.focus();
    const row = page.locator('#variable-table tbody tr').first();
    const ticks = Number(await page.evaluate(() => document.body.dataset.ticks));
    const waitTicks = (count) => page.waitForFunction((seen) => Number(document.body.dataset.ticks) >= seen,
      ticks + count, { timeout: 4000 });
    // Marked, so that an element drawn anew in its place would not pass for it.
    await heal.evaluate((button) => { button.kept = true; });
    await waitTicks(2);
    assert.equal(await page.evaluate(() => document.activeElement.kept), true, 'the Heal button keeps the focus');

    await openSection('#variable-table');
    await row.focus();
    await row.evaluate((element) => { element.kept = true; });
    await api('/api/variable', { name: 'Ch-1.int_linie<.li_a_bits>', value: 2, type: 'Integer' });
    await waitTicks(4);
    assert.equal(await page.evaluate(() => document.activeElement.kept), true, 'the row keeps the focus');
    await api('/api/variable', { name: 'Ch-1.int_linie<.li_a_bits>', value: 0, type: 'Integer' });
    await api('/api/fault/clear', {});
  });

  test('table rows are reached and picked with the keyboard', async () => {
    const rows = page.locator('#alarm-table tbody tr');
    // Tab from the last control before the table reaches its rows as one stop.
    await page.locator('#alarm-table').evaluate((table) => table.closest('details').querySelector('summary').focus());
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#alarm-table tbody tr')),
      true, 'Tab reaches the first row');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const third = await rows.nth(2).getAttribute('data-query');
    assert.equal(await page.locator('#alarm-query').inputValue(), third);
    assert.equal(await page.evaluate(() => document.activeElement.name), 'faults', 'the pick goes on in the form');
    assert.equal(await rows.nth(2).getAttribute('tabindex'), '0', 'the table is entered again at the row picked');
    const cells = await rows.nth(0).locator('td').allTextContents();
    assert.deepEqual(cells.slice(0, 3), ['1104', '0', 'F4'], 'the row names the key its answer drives');

    const variables = page.locator('#variable-table tbody tr');
    await variables.first().focus();
    await page.keyboard.press('End');
    await page.keyboard.press(' ');
    assert.equal(await page.locator('#variable-name').inputValue(), await variables.last().getAttribute('data-name'));
  });

  test('F1 to F11 press keys only while the panel has the focus', async () => {
    const presses = async () => (await traceText()).match(/TasteClick\(4\)/g)?.length ?? 0;
    const before = await presses();
    await page.locator('#panel-form input[name="machine"]').focus();
    // Seen last, after the page's own listeners.
    await page.evaluate(() => window.addEventListener('keydown', (event) => {
      window.lastKey = { key: event.key, taken: event.defaultPrevented };
    }));
    await page.keyboard.press('F4');
    assert.deepEqual(await page.evaluate(() => window.lastKey), { key: 'F4', taken: false },
      'F4 in the bench is left to the browser');
    await page.locator('#panel-frame').focus();
    await page.keyboard.press('F4');
    await page.waitForFunction((seen) => (document.getElementById('trace').textContent.match(/TasteClick\(4\)/g)
      ?.length ?? 0) > seen, before, { timeout: 3000 });
    // A press from the bench would have come first, in the order the keys were pressed.
    assert.equal(await presses(), before + 1, 'F4 in the bench presses no key');
  });

  test('at each window size the panel and its footer are in view, no text is below 11 px, the header and the key labels fit',
    async () => {
      const cases = [
        { window: [1280, 800], resolution: 1280 },
        { window: [1024, 768], resolution: 1024 },
        { window: [800, 600], resolution: 800 },
        { window: [800, 600], resolution: 1280 },
        { window: [390, 844], resolution: 800 },
      ];
      for (const { window: [width, height], resolution } of cases) {
        const name = `${width}x${height} with the ${resolution} panel`;
        await api('/api/panel', { resolution, machine: 1 });
        await page.setViewportSize({ width, height });
        await page.locator(`#panel-frame[data-resolution="${resolution}"]`).waitFor();
        await page.locator('#footer .key[data-key="11"] .face[data-picture="loaded"]').waitFor();
        // The panel is fitted a frame after its area changes size; the drawer slides to its place.
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        await page.locator('#bench').evaluate((bench) => Promise.all(bench.getAnimations().map((slide) => slide.finished)));
        const layout = await page.evaluate(measureLayout);
        layout.outsideHeader = await page.evaluate(outsideHeader);
        await page.screenshot({ path: join(artifacts, `window-${width}x${height}-${resolution}.png`) });
        console.log(`${name}: smallest text ${layout.smallest.size.toFixed(2)} px ("${layout.smallest.text}"),`
          + ` panel at ${layout.scale.toFixed(3)}`);
        // Narrower than the smallest panel, the panel is a picture of itself scaled down;
        // the page around it keeps its sizes.
        const smallest = width >= 800 ? layout.smallest : layout.smallestOutside;
        assert.ok(smallest.size >= 11 - 0.01, `${name}: "${smallest.text}" at ${smallest.size} px`);
        assert.ok(layout.footer.top >= 0 && layout.footer.bottom <= height && layout.footer.right <= width,
          `${name}: the footer is in the window (${JSON.stringify(layout.footer)})`);
        assert.deepEqual(layout.outsideHeader, [], `${name}: nothing is wider than the header`);
        assert.equal(layout.scrollsSideways, false, `${name}: no sideways scrolling (${layout.wide})`);
        // A panel shown at least at its own width, from the smallest resolution up, shows
        // every key's label whole.
        if (width >= resolution) {
          assert.deepEqual(await page.evaluate(cutKeyLabels), [], `${name}: key labels cut`);
        }
        if (width < 1100) {
          assert.ok(layout.handle.left >= layout.frame.right - 1 || layout.handle.top >= layout.curve.bottom,
            `${name}: the drawer's handle leaves the curve value in sight`);
          assert.ok(layout.frame.width >= 0.75 * width, `${name}: the panel keeps ${layout.frame.width} px`);
          assert.ok(layout.handle.right <= width && layout.handle.width > 0, `${name}: the drawer's handle shows`);
          assert.ok(layout.bench.left >= width, `${name}: the closed drawer is out of the window`);
        } else {
          assert.ok(layout.bench.left >= layout.frame.right, `${name}: the bench is beside the panel`);
        }
      }
    });

  test('the keyboard\'s focus shows on the panel, on grey and red keys and on the page, at 3:1 and unclipped',
    async () => {
      await page.setViewportSize({ width: 1280, height: 800 });
      await api('/api/panel', { resolution: 1280, machine: 1 });
      await page.locator('#panel-frame[data-resolution="1280"]').waitFor();
      await api('/api/alarm', { screen: 1104, mode: 0, answer: 'answered', faults: 1, warnings: 0 });
      await page.locator('#footer .key[data-key="4"][data-color="red"]').waitFor({ timeout: 2200 });
      const targets = ['#recording-new', '#panel-frame', '#footer .key[data-key="4"]',
        '#footer .key[data-key="5"]', '#resolution'];
      for (const target of targets) {
        // A key pressed after it, so that the ring is drawn as for the keyboard.
        await page.locator(target).focus();
        await page.keyboard.press('Shift');
        const ring = await page.evaluate(focusRing);
        assert.notEqual(ring.style, 'none', `${target}: a focus ring shows`);
        assert.ok(ring.width >= 2, `${target}: the ring is ${ring.width} px`);
        assert.ok(ring.contrast >= 3, `${target}: the ring's contrast is ${ring.contrast.toFixed(2)}:1`);
        assert.deepEqual(ring.clipped, [], `${target}: the ring is clipped`);
      }
      await page.locator('#panel-frame').focus();
      await page.locator('#panel-area').screenshot({ path: join(artifacts, 'focus-panel.png') });
      await page.locator('#footer .key[data-key="4"]').focus();
      await page.keyboard.press('Shift');
      await page.locator('#footer').screenshot({ path: join(artifacts, 'focus-key.png') });
      await resetAlarms();
    });

  test('below 1100 px the bench is a drawer that leaves the footer in sight', async () => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await api('/api/panel', { resolution: 1280, machine: 1 });
    await page.locator('#panel-frame[data-resolution="1280"]').waitFor();
    const handle = page.locator('#bench-handle');
    assert.equal(await handle.getAttribute('aria-expanded'), 'false');
    assert.equal(await page.locator('#bench').evaluate((bench) => bench.inert), true, 'a closed drawer takes no focus');
    await handle.click();
    assert.equal(await handle.getAttribute('aria-expanded'), 'true');
    await page.locator('#bench').evaluate((bench) => Promise.all(bench.getAnimations().map((slide) => slide.finished)));
    const open = await page.evaluate(measureLayout);
    assert.ok(open.bench.right <= 1024 && open.bench.left < 1024 && open.bench.width >= 300,
      `the drawer is in the window: ${JSON.stringify(open.bench)}`);
    assert.ok(open.bench.bottom <= open.footer.top + 1, 'the drawer ends above the footer');

    // Used from the drawer, the bench turns key 4 red, and the key shows beside it.
    const form = page.locator('#alarm-form');
    await form.locator('select[name="query"]').selectOption('1104:0');
    await form.locator('select[name="answer"]').selectOption('answered');
    await form.locator('input[name="faults"]').fill('1');
    await form.locator('button[type="submit"]').click();
    await page.locator('#footer .key[data-key="4"][data-color="red"]').waitFor({ timeout: 2200 });
    assert.ok(await key(4).evaluate((element) => {
      const box = element.getBoundingClientRect();
      return element.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
    }), 'nothing covers key 4');
    await page.screenshot({ path: join(artifacts, 'window-1024x768-drawer.png') });

    await form.locator('input[name="faults"]').press('Escape');
    assert.equal(await handle.getAttribute('aria-expanded'), 'false', 'Escape closes the drawer');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'bench-handle');
    await resetAlarms();
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  test('on a live line the badge says connected, offline or unknown, and the bench greys what the line owns',
    async () => {
      // The panel's own state with a line's status in it, as the only event of a stream.
      const real = await state();
      const status = { connected: true, following: true, broker: 'mqtt://127.0.0.1:1883', prefix: 'plant/line1',
        panelId: 'p1', received: 5, rejected: 1, queued: 0, dropped: 0, since: '2026-12-24T08:00:00Z', problem: '',
        benchDrivesLine: false };
      const cases = [
        [{ ...status, line: { state: 'online', birth: 1, since: '2026-12-24T08:00:00Z' } }, 'connected'],
        [{ ...status, line: { state: 'unknown', birth: null, since: null } }, 'unknown'],
        [{ ...status, line: { state: 'offline', birth: 1, since: '2026-12-24T09:00:00Z' } }, 'offline'],
        [{ ...status, connected: false, problem: 'connection refused' }, 'offline'],
        [{ ...status, following: false, problem: 'the broker refused the subscription to plant/line1/alarm/#',
          line: { state: 'unknown', birth: null, since: null } }, 'refused'],
        [{ ...status, benchDrivesLine: true }, 'connected'],
      ];
      const shown = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      try {
        shown.on('pageerror', (error) => pageErrors.push(error.message));
        let live;
        await shown.route('**/api/events', (route) => route.fulfill({ status: 200,
          headers: { 'Content-Type': 'text/event-stream' },
          body: `event: state\ndata: ${JSON.stringify({ ...real, live })}\n\n` }));
        for (const [value, word] of cases) {
          live = value;
          await shown.goto(base);
          const badge = shown.locator(`#line-status[data-state="${word}"]`);
          await badge.waitFor();
          assert.equal(await badge.textContent(), `line ${word}`);
          const hover = await badge.getAttribute('title');
          assert.match(hover, /^broker mqtt:\/\/127\.0\.0\.1:1883, topics plant\/line1\//);
          assert.match(hover, /5 received, 1 refused/);
          if (value.problem) assert.match(hover, /refused/);
          const owned = !value.benchDrivesLine;
          assert.equal(await shown.locator('#alarm-form button[type="submit"]').isDisabled(), owned, word);
          assert.equal(await shown.locator('[data-header="present"]').isDisabled(), owned);
          assert.equal(await shown.locator('#tick').isDisabled(), false, 'a tick is the panel\'s own');
          assert.equal(await shown.locator('#fault-form button[type="submit"]').isDisabled(), false);
        }
      } finally {
        await shown.close();
      }
    });

  test('a page opened late names the trace lines it did not get', async () => {
    for (let tick = 0; tick < 25; tick++) await api('/api/tick', {});
    const late = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      late.on('pageerror', (error) => pageErrors.push(error.message));
      await late.goto(base);
      const first = late.locator('#trace div').first();
      await first.waitFor();
      assert.match(await first.textContent(), /^-- \d+ lines not shown$/);
    } finally {
      await late.close();
    }
  });

  test('a lost connection greys the panel out and refuses clicks, and the page recovers when the panel is back',
    async () => {
      const listen = `127.0.0.1:${new URL(base).port}`;
      await stopPanel();
      const banner = page.locator('#connection-banner');
      await banner.waitFor({ state: 'visible', timeout: 10000 });
      assert.equal(await banner.locator('.banner-title').textContent(), 'connection to the panel lost, retrying');
      assert.equal(await page.locator('body').getAttribute('data-connection'), 'lost');
      assert.equal(await page.locator('#connection .badge-value').textContent(), 'lost');
      assert.equal(await page.locator('#alarm-form').evaluate((form) => getComputedStyle(form.closest('details')).filter),
        'grayscale(1)', 'the bench is greyed with the panel');
      await screenshot('lost');

      // A click on the panel lands on the banner; a key and a bench button are refused with a note.
      const box = await key(4).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.locator('#connection-note', { hasText: 'The click was not sent' }).waitFor();
      await page.keyboard.press('F4');
      await page.locator('#connection-note', { hasText: 'Key 4 was not sent' }).waitFor();
      await page.locator('#tick').click();
      await page.locator('#bench-status', { hasText: 'Tick: not sent' }).waitFor();

      // The panel starts again on the same port, numbering its trace from 0 once more.
      ({ child: panel } = await startPanel(listen));
      await banner.waitFor({ state: 'hidden', timeout: 10000 });
      assert.equal(await page.locator('#connection .badge-value').textContent(), 'live');
      await page.locator('#trace div', { hasText: 'the panel started again' }).waitFor();
      await api('/api/header', { event: 'highalarm', number: 4242, machine: 1 });
      await page.locator('#trace div', { hasText: 'Header.Highalarm(4242' }).waitFor({ timeout: 3000 });
      await key(4).click();
      await page.locator('#trace div', { hasText: 'TasteClick(4)' }).last().waitFor({ timeout: 3000 });
      assert.match(await traceText(), /the panel started again[^]*Header\.Highalarm\(4242/);
    });

  test('the demo\'s first view, as make run starts it, has what its hint says to try', async () => {
    const { child, url } = await startPanelProgram(panelProgram,
      ['--project', project, '--scenario', join(demoProject, 'start.scn')]);
    const first = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      await first.goto(url);
      await first.locator('#footer .key[data-key="4"][data-color="red"]').waitFor({ timeout: 5000 });
      for (const number of [1, 2, 3]) {
        assert.equal(await first.locator(`#footer .key[data-key="${number}"]`).isEnabled(), true, `key ${number}`);
      }
      assert.equal(await first.locator('#first-hint').isVisible(), true);
      await first.screenshot({ path: join(artifacts, 'first-view.png') });
      await first.locator('#footer .key[data-key="3"]').click();
      await first.locator('#header-test').waitFor({ state: 'visible', timeout: 3000 });
    } finally {
      await first.close();
      await stopProgram(child);
    }
  });
});
