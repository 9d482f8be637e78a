// The test bench beside the panel: every control posts one request of the API, and the
// lists show what the panel published last. Fields that show a value of the state follow
// it until the user edits them; other fields are never redrawn from the state.

import { FollowedField } from './followed_field.js';

const TYPES = ['auto', 'Integer', 'Long', 'Byte', 'Boolean', 'Single', 'Double', 'String', 'Empty', 'Null'];

function text(value) {
  return value === null || value === undefined ? '' : String(value);
}

function cell(row, content, className) {
  const td = document.createElement('td');
  td.textContent = text(content);
  if (className) td.className = className;
  row.append(td);
  return td;
}

// The JSON of a typed value as the API takes it: {value, type}.
export function typedValue(raw, type) {
  if (type === 'Empty' || type === 'Null') return { type };
  const number = Number(raw);
  const isNumber = raw.trim() !== '' && !Number.isNaN(number);
  if (type === 'auto') {
    if (raw === 'true' || raw === 'false') return { value: raw === 'true' };
    return { value: isNumber ? number : raw };
  }
  if (type === 'String') return { value: raw, type };
  if (type === 'Boolean') return { value: raw === 'true' ? true : raw === 'false' ? false : raw, type };
  // A value that is no number goes as written, and the panel says what is wrong with it.
  return { value: isNumber ? number : raw, type };
}

export class Bench {
  constructor({ send, catalog }) {
    this.send = send;
    this.status = document.getElementById('bench-status');
    this.followed = {
      resolution: new FollowedField(document.getElementById('resolution')),
      machine: new FollowedField(document.getElementById('machine')),
      lineBits: new FollowedField(document.querySelector('#line-form input[name="bits"]')),
      curve: new FollowedField(document.querySelector('#curve-form input[name="value"]')),
    };
    for (const select of document.querySelectorAll('.type-select')) {
      for (const type of TYPES) select.append(new Option(type, type));
    }
    const member = document.getElementById('fault-member');
    for (const name of catalog.members) member.append(new Option(name, name));
    const query = document.getElementById('alarm-query');
    for (const { screen, mode } of catalog.alarmQueries) {
      query.append(new Option(`screen ${screen}, mode ${mode}`, `${screen}:${mode}`));
    }
    this.wire();
  }

  async act(path, body, what) {
    const { status, ok, answer } = await this.send(path, body, what);
    if (ok) {
      delete this.status.dataset.error;
      this.status.textContent = status === 202 ? `${what}: queued (the panel is held)` : `${what}: done`;
    } else {
      this.status.dataset.error = '';
      // Status 0: nothing reached the panel.
      this.status.textContent = `${what}: ${status ? `${status} ` : ''}${answer.error ?? ''}`;
    }
    return ok;
  }

  wire() {
    const onSubmit = (id, handler) => {
      document.getElementById(id).addEventListener('submit', (event) => {
        event.preventDefault();
        handler(new FormData(event.target));
      });
    };
    const onClick = (selector, handler) => {
      for (const element of document.querySelectorAll(selector)) element.addEventListener('click', () => handler(element));
    };

    onSubmit('panel-form', (form) => this.act('/api/panel',
      { resolution: Number(form.get('resolution')), machine: Number(form.get('machine')) }, 'Screen created again'));
    onClick('[data-container]', (button) => this.act('/api/container', { event: button.dataset.container },
      `${button.textContent}`));
    onClick('#tick', () => this.act('/api/tick', {}, 'Tick'));

    onSubmit('alarm-form', (form) => {
      const [screen, mode] = form.get('query').split(':').map(Number);
      const answer = form.get('answer');
      const body = { screen, mode, answer };
      if (answer === 'answered') {
        body.faults = Number(form.get('faults'));
        body.warnings = Number(form.get('warnings'));
      }
      this.act('/api/alarm', body, `Answer of screen ${screen}, mode ${mode}`);
    });
    document.querySelector('#alarm-table tbody').addEventListener('click', (event) => {
      const row = event.target.closest('tr');
      if (!row) return;
      const form = document.getElementById('alarm-form');
      form.elements.query.value = row.dataset.query;
      form.elements.answer.value = row.dataset.answer === 'default' ? 'answered' : row.dataset.answer;
      form.elements.faults.value = row.dataset.faults;
      form.elements.warnings.value = row.dataset.warnings;
      form.elements.faults.focus();
    });

    onSubmit('line-form', (form) => this.act('/api/variable',
      { name: 'Ch-1.int_linie<.li_a_bits>', value: Number(form.get('bits')), type: 'Integer' }, 'Line bits'));

    onClick('[data-header]', (button) => this.act('/api/header', { event: button.dataset.header }, button.textContent));
    onSubmit('highalarm-form', (form) => this.act('/api/header',
      { event: 'highalarm', number: Number(form.get('number')), machine: Number(form.get('machine')) }, 'Highalarm'));
    onClick('[data-alarminfo]', (button) => this.act('/api/alarminfo', { event: button.dataset.alarminfo },
      button.textContent));
    onSubmit('symbol-form', (form) => this.act('/api/alarminfo', { event: 'symbol', name: form.get('name') },
      'Symbol'));

    onSubmit('curve-form', (form) => this.act('/api/curve', typedValue(form.get('value'), form.get('type')),
      'Curve value'));

    onSubmit('variable-form', (form) => this.act('/api/variable',
      { name: form.get('name'), ...typedValue(form.get('value'), form.get('type')) }, 'Variable'));
    document.getElementById('variable-unset').addEventListener('click', () => {
      const name = document.getElementById('variable-name').value;
      this.act('/api/variable/unset', { name }, 'Unset');
    });
    document.querySelector('#variable-table tbody').addEventListener('click', (event) => {
      const row = event.target.closest('tr');
      if (!row) return;
      const form = document.getElementById('variable-form');
      form.elements.name.value = row.dataset.name;
      form.elements.type.value = row.dataset.type || 'auto';
      form.elements.value.value = row.dataset.value;
      form.elements.value.focus();
    });

    onSubmit('fault-form', (form) => {
      const body = { member: form.get('member'), once: form.get('once') === 'on' };
      const arg = form.get('arg');
      if (arg) body.arg = arg;
      this.act('/api/fault', body, `Fault on ${body.member}`);
    });
    document.getElementById('fault-list').addEventListener('click', (event) => {
      const button = event.target.closest('button');
      if (!button) return;
      const body = { member: button.dataset.member };
      if (button.dataset.arg !== undefined) body.arg = button.dataset.arg;
      this.act('/api/fault/heal', body, `Heal ${body.member}`);
    });
    document.getElementById('fault-clear').addEventListener('click', () => this.act('/api/fault/clear', {}, 'Heal all'));
  }

  render(state) {
    const panel = state.panel;
    const variables = new Map(state.bench.variables.map((variable) => [variable.name, variable]));
    const valueOf = (name) => (variables.get(name)?.set ? variables.get(name).value : null);
    this.followed.resolution.follow(valueOf('parameter<.aufloesung>') ?? 1280);
    this.followed.machine.follow(valueOf('Ch-1.intern<.aktuelle_maschine>') ?? 1);
    this.followed.lineBits.follow(valueOf('Ch-1.int_linie<.li_a_bits>'));
    if (panel) {
      this.followed.curve.follow(panel.curve.variable ? valueOf(panel.curve.variable) ?? panel.curve.caption : null);
      document.getElementById('panel-facts').textContent = `Screen ${panel.instance.id}`
        + (panel.instance.terminated ? ' (destroyed)' : '')
        + ` · timer ${panel.timer.enabled ? `on, ${panel.timer.interval} ms` : 'off'} · ${state.ticks} ticks`
        + ` · locale ${state.bench.locale}`;
      document.getElementById('curve-facts').textContent = panel.curve.variable
        ? `Bound to ${panel.curve.variable}` : 'No curve variable is bound.';
    }

    const alarmRows = state.bench.alarms.map((alarm) => {
      const row = document.createElement('tr');
      Object.assign(row.dataset, { query: `${alarm.screen}:${alarm.mode}`, answer: alarm.answer,
        faults: alarm.faults, warnings: alarm.warnings });
      cell(row, alarm.screen);
      cell(row, alarm.mode);
      cell(row, alarm.answer);
      cell(row, alarm.answer === 'answered' ? alarm.faults : '');
      cell(row, alarm.answer === 'answered' ? alarm.warnings : '');
      return row;
    });
    document.querySelector('#alarm-table tbody').replaceChildren(...alarmRows);

    const variableRows = state.bench.variables.map((variable) => {
      const row = document.createElement('tr');
      Object.assign(row.dataset, { name: variable.name, type: variable.type,
        value: variable.value === null ? '' : String(variable.value) });
      cell(row, variable.name, 'name');
      cell(row, variable.set ? variable.type : 'not set');
      cell(row, variable.set ? variable.shown : '');
      // The line's last word on it, from before the line went away.
      row.classList.toggle('stale', Boolean(variable.stale));
      if (variable.stale) row.title = 'stale: the line has not confirmed this value since it was lost';
      return row;
    });
    document.querySelector('#variable-table tbody').replaceChildren(...variableRows);
    const names = document.getElementById('variable-name');
    const wanted = state.bench.variables.map((variable) => variable.name);
    if (!names.contains(document.activeElement) && names.dataset.names !== wanted.join('\n')) {
      const chosen = names.value;
      names.replaceChildren(...wanted.map((name) => new Option(name, name)));
      names.dataset.names = wanted.join('\n');
      if (wanted.includes(chosen)) names.value = chosen;
    }

    const faults = state.bench.faults.map((fault) => {
      const item = document.createElement('li');
      item.textContent = `${fault.member}${fault.arg !== null ? ` (${fault.arg})` : ''}${fault.once ? ', once' : ''}`;
      const heal = document.createElement('button');
      heal.type = 'button';
      heal.textContent = 'Heal';
      heal.dataset.member = fault.member;
      if (fault.arg !== null) heal.dataset.arg = fault.arg;
      item.append(heal);
      return item;
    });
    document.getElementById('fault-list').replaceChildren(...faults);

    if (panel) {
      const fields = Object.entries(panel.screen).flatMap(([name, value]) => {
        const term = document.createElement('dt');
        term.textContent = name;
        const description = document.createElement('dd');
        description.textContent = Array.isArray(value) ? value.map((item) => JSON.stringify(item)).join(', ') : text(value);
        return [term, description];
      });
      document.getElementById('screen-fields').replaceChildren(...fields);
    }
  }
}
