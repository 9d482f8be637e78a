// The journal below the panel: its entries newest first, those that wait for an
// acknowledgement above the rest, filtered by kind, screen, machine, time and text, paged by
// the cursor each page names, and asked for again whenever the event stream says that new
// entries are on disk. A waiting alarm is acknowledged with a comment, by the keyboard as by
// the mouse: Enter on its row (or a click on its button) opens the form, Enter there sends it.

import { getHeavy } from './api.js';
import { fillRow, operableRows, renderKeyed, tableRow } from './keyed_list.js';

const PAGE = 100;
// The view follows at most this often, however fast entries come.
const FOLLOW_MS = 300;
// The kind the default view leaves out: samples of the trended values, which the trend
// chart shows and which would bury everything else.
const SAMPLE = 'sample';

const two = (n) => String(n).padStart(2, '0');

// Local time to the millisecond, as 2027-01-04 07:50:00.123.
export function localTime(ms) {
  const t = new Date(ms);
  return `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())} ${two(t.getHours())}:`
    + `${two(t.getMinutes())}:${two(t.getSeconds())}.${String(t.getMilliseconds()).padStart(3, '0')}`;
}

// Whether entry `a` comes after `b` in the journal's order, newest first.
const older = (a, b) => a.timeMs < b.timeMs || (a.timeMs === b.timeMs && a.sequence < b.sequence);

export class JournalView {
  // The routes its controls use.
  static ackRoute = 'POST /api/journal/ack';

  // `send(path, body, what)` posts while the panel is heard; `refused` is why the person
  // logged in may not acknowledge ('' when they may).
  constructor({ send, catalog, refused }) {
    this.send = send;
    this.refused = refused;
    this.kinds = catalog.journalKinds ?? [];
    this.form = document.getElementById('journal-filter');
    this.waitingHead = document.getElementById('journal-waiting-head');
    this.waitingBody = document.getElementById('journal-waiting');
    this.entriesBody = document.getElementById('journal-entries');
    this.status = document.getElementById('journal-status');
    this.table = document.getElementById('journal-table');
    this.count = document.getElementById('journal-count');
    this.more = document.getElementById('journal-more');
    this.follow = document.getElementById('journal-follow');
    this.exportLink = document.getElementById('journal-export');
    this.dialog = document.getElementById('ack-box');
    this.ackForm = document.getElementById('ack-form');
    this.ackNote = document.getElementById('ack-note');
    this.waiting = [];
    this.entries = [];
    // Where the next older page begins, and whether more than the first is shown.
    this.cursor = null;
    this.paged = false;
    this.byId = new Map();
    this.loading = null;
    this.queued = null;
    this.seen = 0;
    this.acking = null;
    this.wire();
  }

  wire() {
    const kind = this.form.elements.kind;
    for (const name of this.kinds) kind.append(new Option(name, name));
    this.form.addEventListener('submit', (event) => {
      event.preventDefault();
      this.load();
    });
    this.form.addEventListener('reset', () => setTimeout(() => this.load()));
    this.more.addEventListener('click', () => this.loadOlder());
    this.follow.addEventListener('change', () => {
      if (this.follow.checked) this.load({ keep: true });
    });
    for (const body of [this.waitingBody, this.entriesBody]) {
      operableRows(body, (row) => this.pick(row));
    }
    this.ackForm.addEventListener('submit', (event) => {
      event.preventDefault();
      this.acknowledge();
    });
    document.getElementById('ack-cancel').addEventListener('click', () => this.dialog.close());
    // Closed without acknowledging (Cancel, Escape): back to the row.
    this.dialog.addEventListener('close', () => {
      const entry = this.acking;
      this.acking = null;
      if (entry) this.focusAfter(entry);
    });
  }

  // The filter as the API's parameters; a field left empty filters nothing.
  filter() {
    const fields = this.form.elements;
    const query = new URLSearchParams();
    const kind = fields.kind.value;
    if (kind === '') query.set('kind', this.kinds.filter((name) => name !== SAMPLE).join(','));
    else if (kind !== '*') query.set('kind', kind);
    for (const name of ['screen', 'machine']) {
      if (fields[name].value.trim() !== '') query.set(name, fields[name].value.trim());
    }
    // The browser's local time, to the API's UTC.
    for (const name of ['from', 'to']) {
      const value = fields[name].value;
      if (value) {
        const time = new Date(value);
        query.set(name, Number.isNaN(time.getTime()) ? value : time.toISOString());
      }
    }
    if (fields.text.value.trim() !== '') query.set('text', fields.text.value.trim());
    if (fields.unacknowledged.checked) query.set('unacknowledged', 'true');
    return query;
  }

  // Asks for the first page again; `keep` keeps the older pages shown below it, and `live`
  // is a load the event stream asked for, which follow being off calls off. One request at a
  // time: what is asked for meanwhile is asked for once it has answered.
  async load({ keep = false, live = false } = {}) {
    if (this.loading) {
      this.queued = { keep: (this.queued?.keep ?? true) && keep, live: (this.queued?.live ?? true) && live };
      return this.loading;
    }
    if (live && !this.follow.checked) return undefined;
    this.table.dataset.busy = 'true';
    this.loading = this.fetchFirst(keep);
    try {
      await this.loading;
    } finally {
      this.loading = null;
      this.table.dataset.busy = 'false';
    }
    const next = this.queued;
    this.queued = null;
    if (next) {
      if (next.live) await new Promise((wake) => setTimeout(wake, FOLLOW_MS));
      await this.load(next);
    }
    return undefined;
  }

  async fetchFirst(keep) {
    const query = this.filter();
    this.exportLink.href = `/api/journal.csv?${query}`;
    const onlyWaiting = query.get('unacknowledged') === 'true';
    const waitingQuery = new URLSearchParams(query);
    waitingQuery.set('unacknowledged', 'true');
    waitingQuery.set('limit', String(PAGE));
    const pageQuery = new URLSearchParams(query);
    pageQuery.set('limit', String(PAGE));
    const [waiting, page] = await Promise.all([
      getHeavy(`/api/journal?${waitingQuery}`),
      onlyWaiting ? null : getHeavy(`/api/journal?${pageQuery}`),
    ]);
    const failed = [waiting, page].find((reply) => reply && !reply.ok);
    if (failed) {
      this.say(`The journal: ${failed.status ? `${failed.status} ` : ''}${failed.answer.error ?? ''}`, true);
      this.answered();
      return;
    }
    this.waiting = waiting.answer.entries;
    let entries = page ? page.answer.entries : [];
    let cursor = page ? page.answer.cursor : waiting.answer.cursor;
    if (keep && this.paged && cursor && entries.length) {
      const last = entries[entries.length - 1];
      entries = entries.concat(this.entries.filter((entry) => older(entry, last)));
      cursor = this.cursor;
    } else {
      this.paged = false;
    }
    this.entries = entries;
    this.cursor = cursor;
    this.draw();
  }

  async loadOlder() {
    if (!this.cursor) return;
    const query = this.filter();
    query.set('cursor', this.cursor);
    query.set('limit', String(PAGE));
    const reply = await getHeavy(`/api/journal?${query}`);
    if (!reply.ok) {
      this.say(`The journal: ${reply.status ? `${reply.status} ` : ''}${reply.answer.error ?? ''}`, true);
      return;
    }
    if (query.get('unacknowledged') === 'true') this.waiting = this.waiting.concat(reply.answer.entries);
    else this.entries = this.entries.concat(reply.answer.entries);
    this.cursor = reply.answer.cursor;
    this.paged = true;
    this.draw();
  }

  // The stream is back, perhaps from a panel started again on another journal, whose
  // sequence counts from its own: what it names from now on is news.
  reconnected() {
    this.seen = 0;
    this.load({ keep: true });
  }

  // The event stream names the last entry on disk and the kinds of those new to it. Only
  // entries the filter shows call for the view again, and acknowledgements, which change
  // the alarms they acknowledge.
  newEntries({ sequence, kinds }) {
    if (sequence <= this.seen) return;
    this.seen = sequence;
    const shown = this.filter().get('kind')?.split(',');
    if (shown && kinds && !kinds.some((kind) => kind === 'ack' || shown.includes(kind))) return;
    if (this.follow.checked) this.load({ keep: true, live: true });
    else this.say('Newer entries are in the journal: follow is off; Filter shows them.');
  }

  draw() {
    this.byId = new Map();
    const waitingIds = new Set(this.waiting.map((entry) => entry.id));
    const rows = {
      key: (entry) => entry.id,
      create: () => {
        const row = tableRow('time', 'kind', 'number', 'number', 'what', 'ack');
        row.cells[5].append(document.createElement('span'));
        return row;
      },
      update: (row, entry) => this.drawRow(row, entry),
    };
    for (const entry of [...this.waiting, ...this.entries]) this.byId.set(entry.id, entry);
    const rest = this.entries.filter((entry) => !waitingIds.has(entry.id));
    renderKeyed(this.waitingBody, this.waiting, rows);
    renderKeyed(this.entriesBody, rest, rows);
    this.waitingHead.hidden = this.waiting.length === 0;
    this.waitingHead.querySelector('th').textContent = `Waiting for acknowledgement: ${this.waiting.length}`
      + (this.waiting.length >= PAGE && !this.paged ? ' or more' : '');
    const shown = this.waiting.length + rest.length;
    this.count.textContent = shown ? `${shown} shown` : 'none match the filter';
    this.more.hidden = !this.cursor;
    // What a load said goes with the next; what became of an acknowledgement stays.
    if (this.said === 'load') this.say('');
    this.answered();
  }

  // Counts the first pages answered, drawn or refused, for whoever waits for a filter's.
  answered() {
    this.table.dataset.answers = String(Number(this.table.dataset.answers ?? 0) + 1);
  }

  drawRow(row, entry) {
    row.dataset.id = entry.id;
    row.dataset.kind = entry.kind;
    const waits = entry.needsAck && !entry.acknowledged;
    row.dataset.waiting = String(waits);
    fillRow(row, [localTime(entry.timeMs), entry.kind, entry.screen, entry.machine, entry.text]);
    row.cells[0].title = entry.time;
    row.cells[4].title = entry.name;
    const state = row.cells[5];
    state.replaceChildren();
    if (waits) {
      const button = document.createElement('button');
      button.type = 'button';
      // The row is the table's one stop: Enter on it opens the form, as this click does.
      button.tabIndex = -1;
      button.textContent = 'Acknowledge…';
      button.disabled = Boolean(this.refused);
      if (this.refused) button.title = this.refused;
      state.append(button);
    } else if (entry.needsAck) {
      state.textContent = 'acknowledged';
    } else if (entry.who) {
      state.textContent = entry.role ? `${entry.who} (${entry.role})` : entry.who;
    }
  }

  pick(row) {
    const entry = this.byId.get(row.dataset.id);
    if (!entry || !entry.needsAck || entry.acknowledged) return;
    if (this.refused) {
      this.say(this.refused, true, 'action');
      return;
    }
    this.acking = entry;
    document.getElementById('ack-entry').textContent = `${localTime(entry.timeMs)}: ${entry.text}`;
    this.ackForm.elements.comment.value = '';
    this.ackNote.textContent = '';
    this.dialog.showModal();
    this.ackForm.elements.comment.focus();
  }

  async acknowledge() {
    const entry = this.acking;
    if (!entry) return;
    const comment = this.ackForm.elements.comment.value;
    const reply = await this.send('/api/journal/ack', { sequence: entry.sequence, panel: entry.panel, comment },
      'Acknowledging');
    if (reply.ok || reply.status === 409) {
      // Acknowledged now, or by someone else before: either way it waits no more.
      entry.acknowledged = true;
      this.acking = null;
      this.dialog.close();
      await this.load({ keep: true });
      this.say(reply.ok ? `Acknowledged: ${entry.text}` : reply.answer.error, !reply.ok, 'action');
      this.focusAfter(entry);
      return;
    }
    this.ackNote.textContent = `${reply.status ? `${reply.status} ` : ''}${reply.answer.error ?? ''}`;
  }

  // The focus after the form closes: the next waiting row, else the row itself, else the
  // table's stop.
  focusAfter(entry) {
    const row = [...this.waitingBody.rows, ...this.entriesBody.rows].find((each) => each.dataset.id === entry.id);
    const next = this.waitingBody.rows[0] ?? row ?? this.entriesBody.rows[0];
    if (!next) return;
    for (const other of next.parentElement.rows) other.tabIndex = other === next ? 0 : -1;
    next.focus();
  }

  // `about` is 'load' for what the view's requests say, 'action' for what the person did.
  say(text, error = false, about = 'load') {
    this.said = about;
    this.status.textContent = text;
    if (error) this.status.dataset.error = '';
    else delete this.status.dataset.error;
  }
}
