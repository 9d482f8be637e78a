// Below the panel: the live trace of the screen's host calls and the shell's events, the
// error reports, the message boxes shown and the screens selected.

const SHOWN_LINES = 3000;

function lineClass(line) {
  if (line.startsWith('>>')) return 'event';
  if (line.startsWith('!!')) return 'failed';
  if (line.startsWith('--')) return 'note';
  return '';
}

export class TraceView {
  constructor() {
    this.element = document.getElementById('trace');
    this.follow = document.getElementById('trace-follow');
    this.next = 0;
    document.getElementById('trace-clear').addEventListener('click', () => this.element.replaceChildren());
  }

  add({ from, lines }) {
    // A reconnect repeats lines already shown; a gap means lines were dropped meanwhile.
    const skip = Math.max(0, this.next - from);
    if (from > this.next && this.next > 0) this.append(`-- ${from - this.next} lines not shown`);
    for (const line of lines.slice(skip)) this.append(line);
    this.next = Math.max(this.next, from + lines.length);
    while (this.element.childElementCount > SHOWN_LINES) this.element.firstElementChild.remove();
    if (this.follow.checked) this.element.scrollTop = this.element.scrollHeight;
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
