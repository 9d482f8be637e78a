// What a browser test of the panel needs around it: the system's Chromium, and
// bobbin-panel started on a free loopback port with the address it prints.

import { spawn } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join, resolve } from 'node:path';

const here = new URL('.', import.meta.url).pathname;
// playwright-core lives in the build folder (run.sh installs it there), not beside this file.
const nodePrefix = process.env.BOBBIN_NODE_PREFIX ?? resolve(here, '../../build/browser-node');
const { chromium } = createRequire(join(nodePrefix, 'package.json'))('playwright-core');

// Where the tests find the programs, the demo project and the folder for screenshots: the
// build folder and the source tree, unless CTest names others.
export const paths = {
  panel: process.env.BOBBIN_PANEL ?? resolve(here, '../../build/bobbin-panel'),
  sim: process.env.BOBBIN_SIM ?? resolve(here, '../../build/bobbin-sim'),
  demo: process.env.BOBBIN_PROJECT ?? resolve(here, '../../demo'),
  artifacts: process.env.BOBBIN_ARTIFACTS ?? resolve(here, '../../build/browser-artifacts'),
};

// The browser found on PATH, or the one the build found.
export function findChromium() {
  const given = process.env.BOBBIN_CHROMIUM;
  if (given && !given.endsWith('NOTFOUND')) return given;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not in this folder
      }
    }
  }
  throw new Error('no Chromium on PATH; make setup installs Debian\'s chromium');
}

// `more` arguments for Chromium, as the key of a certificate to trust.
export function launchBrowser(more = []) {
  return chromium.launch({
    executablePath: findChromium(),
    // Chromium refuses its sandbox to root; anyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...more],
  });
}

// Starts the program with `args`, listening on `listen` (a free loopback port unless given);
// resolves with the child and the address it prints.
export function startPanel(program, args, listen = '127.0.0.1:0') {
  return new Promise((resolveStart, rejectStart) => {
    const child = spawn(program, [...args, '--listen', listen], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    const timer = setTimeout(() => rejectStart(new Error(`bobbin-panel printed no address: ${output}`)), 10000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /Bobbin panel: (https?:\/\/127\.0\.0\.1:\d+\/)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolveStart({ child, url: found[1] });
      }
    });
    child.on('exit', (code) => rejectStart(new Error(`bobbin-panel ended with ${code}: ${output}`)));
  });
}

// Ends the child with SIGTERM; resolves with its exit code.
export function stopPanel(child) {
  if (!child || child.exitCode !== null) return Promise.resolve(child?.exitCode ?? 0);
  const ended = new Promise((resolveEnd) => child.on('exit', (code) => resolveEnd(code)));
  child.kill('SIGTERM');
  return ended;
}

// Runs in the page: what sticks out of the header at the top, by id or class.
export function outsideHeader() {
  const top = document.getElementById('top').getBoundingClientRect();
  return [...document.querySelectorAll('#top *')].filter((element) => {
    const shown = element.getBoundingClientRect();
    return shown.width > 0 && (shown.right > top.right + 0.5 || shown.bottom > top.bottom + 0.5);
  }).map((element) => element.id || element.className || element.tagName);
}
