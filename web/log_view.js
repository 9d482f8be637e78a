// Below the panel: the live trace of the screen's host calls and the shell's events, the
// error reports, the message boxes shown and the screens selected.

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

export function renderLists(state) {
  const reports = state.reports.latest.slice().reverse().map((report) => {
    const row = document.createElement('tr');
    for (const value of [report.procedure, report.number, report.description, report.source, report.firstCall ? 'yes' : '']) {
      const td = document.createElement('td');
      td.textContent = String(value);
      row.append(td);
    }
    return row;
  });
  document.querySelector('#report-table tbody').replaceChildren(...reports);
  document.getElementById('report-count').textContent = `${state.reports.count} in all`;

  const messages = state.messages.latest.map((text) => {
    const item = document.createElement('li');
    item.textContent = text;
    return item;
  });
  document.getElementById('message-list').replaceChildren(...messages);
  document.getElementById('message-count').textContent = `${state.messages.count} in all`;
  document.getElementById('selected-screens').textContent = state.selectedScreens.latest.join(', ') || 'none';
}
