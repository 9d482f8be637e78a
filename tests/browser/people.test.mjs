// The page over HTTPS on a panel whose people log in: Chromium trusts the certificate this
// test makes (by its key, nothing else), an operator logs in through the form, presses a
// key, finds the bench disabled with the role it needs on hover, and logs out; the audit
// trail names them and holds no password.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, execSync } from 'node:child_process';
import { chmodSync, cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, paths, startPanel, stopPanel } from './harness.mjs';

const password = 'a long operator password';
let folder;
let panel;
let browser;
let page;
const errors = [];

describe('the page over HTTPS with logins', { timeout: 60000 }, () => {
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'bobbin-people-'));
    const project = join(folder, 'project');
    cpSync(paths.demo, project, { recursive: true });
    const cert = join(folder, 'cert.pem');
    const key = join(folder, 'key.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
    { stdio: 'ignore' });
    chmodSync(key, 0o600);
    const spki = execSync(`openssl x509 -in '${cert}' -pubkey -noout | openssl pkey -pubin -outform der`
      + ' | openssl dgst -sha256 -binary | base64').toString().trim();
    const users = join(folder, 'users');
    execFileSync(paths.panel, ['--users', users, '--add-user', 'otto', '--role', 'operator'], { input: `${password}\n` });
    panel = await startPanel(paths.panel, ['--project', project, '--users', users, '--tls-cert', cert, '--tls-key', key,
      '--audit', join(folder, 'audit.jsonl')]);
    assert.match(panel.url, /^https:/);
    browser = await launchBrowser([`--ignore-certificate-errors-spki-list=${spki}`]);
    page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on('pageerror', (error) => errors.push(error.message));
  });

  after(async () => {
    await browser?.close();
    assert.equal(await stopPanel(panel?.child), 0);
    rmSync(folder, { recursive: true, force: true });
  });

  test('an operator logs in, presses a key, finds the bench disabled and logs out', async () => {
    await page.goto(panel.url);
    const form = page.locator('#login-form');
    await form.waitFor();
    await form.locator('[name=user]').fill('otto');
    await form.locator('[name=password]').fill('not it at all');
    await form.locator('button[type=submit]').click();
    await page.locator('#login-note', { hasText: 'wrong user name or password' }).waitFor();
    await form.locator('[name=password]').fill(password);
    await form.locator('button[type=submit]').click();

    await page.locator('#user .badge-value', { hasText: 'otto (operator)' }).waitFor();
    await page.locator('#connection[data-state="live"]').waitFor();
    const key4 = page.locator('#footer .key[data-key="4"]');
    await page.locator('#footer .key[data-key="4"]:not([disabled])').waitFor();
    await key4.click();
    await page.locator('#trace', { hasText: 'TasteClick' }).waitFor();

    const tick = page.locator('#tick');
    assert.equal(await tick.isDisabled(), true);
    assert.equal(await tick.getAttribute('title'), 'The test bench needs the role engineer; otto is operator');
    assert.equal(await page.locator('#recording-new').isDisabled(), true);
    assert.equal(await page.locator('#fault-form button[type=submit]').isDisabled(), true);

    await page.locator('#logout').click();
    await page.locator('#login-form').waitFor();
    assert.deepEqual(errors, []);

    const audit = readFileSync(join(folder, 'audit.jsonl'), 'utf8');
    assert.equal(audit.includes(password), false);
    const entries = audit.trim().split('\n').map((line) => JSON.parse(line));
    assert.deepEqual(entries.map((entry) => `${entry.action} ${entry.user} ${entry.outcome}`), [
      'login otto done', 'press otto done', 'logout otto done']);
    // The wrong password was nobody's yet: the refusal log beside the trail has it, short.
    const refused = readFileSync(join(folder, 'audit.refused.jsonl'), 'utf8');
    assert.equal(refused.includes(password), false);
    assert.deepEqual(refused.trim().split('\n').map((line) => JSON.parse(line))
      .map((entry) => `${entry.action} ${entry.user} ${entry.path} ${entry.outcome}`),
    ['login otto /api/login refused (401): wrong user name or password']);
  });
});
