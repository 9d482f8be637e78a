// Below the panel: the live trace of the screen's host calls and the shell's events, the
// error reports, the message boxes shown and the screens selected.

import { fillRow, renderKeyed, tableRow } from './keyed_list.js';

const SHOWN_LINES = 3000;

function lineClass(line) {
  if (line.startsWith('>>')) return 'event';
  if (line.startsWith('!!')) return 'failed';
  if (line.startsWith('--')) return 'note';
  return '';
}

// The server numbers its trace lines from 0 each time it starts, and names each of its
// runs in the state. The view counts the lines of one run: a stream that comes back to the
// same run repeats lines already shown, which are left out; lines the server no longer had
// to send are named as not shown.
export class TraceView {
  constructor() {
    this.element = document.getElementById('trace');
    this.follow = document.getElementById('trace-follow');
    // The next line number of the run shown, and that run; null until a state names it.
    this.next = 0;
    this.run = null;
    document.getElementById('trace-clear').addEventListener('click', () => this.element.replaceChildren());
  }

  // Called with each state, which comes before the trace lines of the same moment.
  followRun(run) {
    if (this.run !== null && run !== this.run) this.startAgain();
    this.run = run;
  }

  add({ from, lines }) {
    // Within one run the numbering only grows: lines that end below those shown come from a
    // new run whose state has not been seen yet.
    if (from + lines.length < this.next) {
      this.startAgain();
      this.run = null;
    }
    if (from > this.next) this.append(`-- ${from - this.next} lines not shown`);
    for (const line of lines.slice(Math.max(0, this.next - from))) this.append(line);
    this.next = Math.max(this.next, from + lines.length);
    while (this.element.childElementCount > SHOWN_LINES) this.element.firstElementChild.remove();
    if (this.follow.checked) this.element.scrollTop = this.element.scrollHeight;
  }

  startAgain() {
    this.append('-- the panel started again');
    this.next = 0;
  }

  append(line) {
    const row = document.createElement('div');
    row.textContent = line;
    const kind = lineClass(line);
    if (kind) row.className = kind;
    this.element.append(row);
  }
}

// Each list holds its latest entries of `count` in all; an entry is keyed by its number in
// that count, so that a state which adds none redraws nothing.
function numbered({ count, latest }) {
  return latest.map((entry, index) => ({ number: count - latest.length + index, entry }));
}

const reportBody = document.querySelector('#report-table tbody');
const messageList = document.getElementById('message-list');

export function renderLists(state) {
  renderKeyed(reportBody, numbered(state.reports).reverse(), {
    key: ({ number }) => number,
    create: () => tableRow(undefined, undefined, undefined, undefined, undefined),
    update: (row, { entry }) => fillRow(row, [entry.procedure, entry.number, entry.description, entry.source,
      entry.firstCall ? 'yes' : '']),
  });
  document.getElementById('report-count').textContent = `${state.reports.count} in all`;

  renderKeyed(messageList, numbered(state.messages), {
    key: ({ number }) => number,
    create: () => document.createElement('li'),
    update: (item, { entry }) => {
      item.textContent = entry;
    },
  });
  document.getElementById('message-count').textContent = `${state.messages.count} in all`;
  document.getElementById('selected-screens').textContent = state.selectedScreens.latest.join(', ') || 'none';
}
