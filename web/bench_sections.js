// The sections of the test bench, in the order the page shows them. Each wires its own
// controls in wire() and draws its part of the state in render(state). Fields that show a
// value of the state follow it until the user edits them; other fields are never redrawn
// from the state. Lists keep their rows from one state to the next (keyed_list.js).

import { FollowedField } from './followed_field.js';
import { fillRow, operableRows, renderKeyed, tableRow } from './keyed_list.js';
import { modbusFacts, sparkplugFacts } from './line_view.js';

const byId = (id) => document.getElementById(id);

function onSubmit(form, handler) {
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    handler(new FormData(form));
  });
}

function onClick(selector, handler) {
  for (const element of document.querySelectorAll(selector)) {
    element.addEventListener('click', () => handler(element));
  }
}

function text(value) {
  return value === null || value === undefined ? '' : String(value);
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

function fillTypes(select, catalog) {
  select.replaceChildren(...['auto', ...catalog.types].map((type) => new Option(type, type)));
}

// The value of an HMI variable as the bench lists it, or null while it is not set.
function variableValue(state, name) {
  const variable = state.bench.variables.find((candidate) => candidate.name === name);
  return variable?.set ? variable.value : null;
}

// What an alarm query drives, short for its row and option, and in words for the hover.
function drives({ keys, sums }) {
  return keys.length ? keys.map((key) => `F${key}`).join(', ') : sums ? 'F10 (sum)' : '';
}

function drivesInWords({ keys, sums }) {
  const parts = [];
  if (keys.length) parts.push(`drives key ${keys.join(' and ')}`);
  if (sums) parts.push('counted in the sums that key 10 is compared against');
  return parts.join('; ');
}

class PanelSection {
  static routes = ['POST /api/panel', 'POST /api/container', 'POST /api/tick'];

  constructor({ act, catalog }) {
    this.act = act;
    this.names = catalog.variables;
    this.defaults = catalog.defaults;
    this.form = byId('panel-form');
    const resolution = byId('resolution');
    resolution.replaceChildren(...catalog.resolutions.map((width) => new Option(String(width), String(width))));
    this.resolution = new FollowedField(resolution);
    const machine = byId('machine');
    const bounds = catalog.field('POST', '/api/panel', 'machine');
    machine.min = String(bounds.min);
    machine.max = String(bounds.max);
    this.machine = new FollowedField(machine);
    this.facts = byId('panel-facts');
    this.lineOwned = [this.form];
    this.wire();
  }

  wire() {
    onSubmit(this.form, (form) => this.act('/api/panel',
      { resolution: Number(form.get('resolution')), machine: Number(form.get('machine')) }, 'Screen created again'));
    onClick('[data-container]', (button) => this.act('/api/container', { event: button.dataset.container },
      button.textContent));
    onClick('#tick', () => this.act('/api/tick', {}, 'Tick'));
  }

  render(state) {
    this.resolution.follow(variableValue(state, this.names.resolution) ?? this.defaults.resolution);
    this.machine.follow(variableValue(state, this.names.machine) ?? this.defaults.machine);
    const panel = state.panel;
    if (!panel) return;
    this.facts.textContent = `Screen ${panel.instance.id}`
      + (panel.instance.terminated ? ' (destroyed)' : '')
      + ` · timer ${panel.timer.enabled ? `on, ${panel.timer.interval} ms` : 'off'} · ${state.ticks} ticks`
      + ` · locale ${state.bench.locale}`;
  }
}

class AlarmSection {
  static routes = ['POST /api/alarm'];

  constructor({ act, catalog }) {
    this.act = act;
    this.form = byId('alarm-form');
    this.body = document.querySelector('#alarm-table tbody');
    this.lineOwned = [this.form];
    this.queries = new Map(catalog.alarmQueries.map((query) => [`${query.screen}:${query.mode}`, query]));
    byId('alarm-query').replaceChildren(...catalog.alarmQueries.map((query) =>
      new Option(`screen ${query.screen}, mode ${query.mode} (${drives(query)})`, `${query.screen}:${query.mode}`)));
    this.wire();
  }

  wire() {
    onSubmit(this.form, (form) => {
      const [screen, mode] = form.get('query').split(':').map(Number);
      const answer = form.get('answer');
      const body = { screen, mode, answer };
      if (answer === 'answered') {
        body.faults = Number(form.get('faults'));
        body.warnings = Number(form.get('warnings'));
      }
      this.act('/api/alarm', body, `Answer of screen ${screen}, mode ${mode}`);
    });
    // A row picked puts its answer into the form, to be changed there.
    operableRows(this.body, (row) => {
      const fields = this.form.elements;
      fields.query.value = row.dataset.query;
      fields.answer.value = row.dataset.answer === 'default' ? 'answered' : row.dataset.answer;
      fields.faults.value = row.dataset.faults;
      fields.warnings.value = row.dataset.warnings;
      fields.faults.focus();
    });
  }

  render(state) {
    renderKeyed(this.body, state.bench.alarms, {
      key: (alarm) => `${alarm.screen}:${alarm.mode}`,
      create: () => tableRow(undefined, undefined, 'keys', undefined, undefined, undefined),
      update: (row, alarm) => {
        const query = `${alarm.screen}:${alarm.mode}`;
        Object.assign(row.dataset, { query, answer: alarm.answer, faults: alarm.faults, warnings: alarm.warnings });
        const answered = alarm.answer === 'answered';
        const driven = this.queries.get(query) ?? { keys: [], sums: false };
        fillRow(row, [alarm.screen, alarm.mode, drives(driven), alarm.answer,
          answered ? alarm.faults : '', answered ? alarm.warnings : '']);
        row.cells[2].title = drivesInWords(driven);
      },
    });
  }
}

class LineBitsSection {
  static routes = ['POST /api/variable'];

  constructor({ act, catalog }) {
    this.act = act;
    this.name = catalog.variables.lineBits;
    this.form = byId('line-form');
    this.form.querySelector('.variable-name').textContent = this.name;
    this.bits = new FollowedField(this.form.elements.bits);
    this.lineOwned = [this.form];
    this.wire();
  }

  wire() {
    onSubmit(this.form, (form) => this.act('/api/variable',
      { name: this.name, value: Number(form.get('bits')), type: 'Integer' }, 'Line bits'));
  }

  render(state) {
    this.bits.follow(variableValue(state, this.name));
  }
}

class HeaderSection {
  static routes = ['POST /api/header', 'POST /api/alarminfo'];

  constructor({ act, catalog }) {
    this.act = act;
    // The project's pictures, for the alarm information to ask for.
    byId('symbol-names').replaceChildren(...catalog.pictures.map((name) => new Option(name, name)));
    this.lineOwned = [...document.querySelectorAll('[data-header], [data-alarminfo]'), byId('highalarm-form'),
      byId('symbol-form')];
    this.wire();
  }

  wire() {
    onClick('[data-header]', (button) => this.act('/api/header', { event: button.dataset.header }, button.textContent));
    onSubmit(byId('highalarm-form'), (form) => this.act('/api/header',
      { event: 'highalarm', number: Number(form.get('number')), machine: Number(form.get('machine')) }, 'Highalarm'));
    onClick('[data-alarminfo]', (button) => this.act('/api/alarminfo', { event: button.dataset.alarminfo },
      button.textContent));
    onSubmit(byId('symbol-form'), (form) => this.act('/api/alarminfo', { event: 'symbol', name: form.get('name') },
      'Symbol'));
  }

  render() {}
}

class CurveSection {
  static routes = ['POST /api/curve'];

  constructor({ act, catalog }) {
    this.act = act;
    this.form = byId('curve-form');
    fillTypes(this.form.elements.type, catalog);
    this.value = new FollowedField(this.form.elements.value);
    this.facts = byId('curve-facts');
    this.lineOwned = [this.form];
    this.wire();
  }

  wire() {
    onSubmit(this.form, (form) => this.act('/api/curve', typedValue(form.get('value'), form.get('type')),
      'Curve value'));
  }

  render(state) {
    const curve = state.panel?.curve;
    if (!curve) return;
    this.value.follow(curve.variable ? variableValue(state, curve.variable) ?? curve.caption : null);
    this.facts.textContent = curve.variable ? `Bound to ${curve.variable}` : 'No curve variable is bound.';
  }
}

class VariableSection {
  static routes = ['POST /api/variable', 'POST /api/variable/unset'];

  constructor({ act, catalog }) {
    this.act = act;
    this.form = byId('variable-form');
    fillTypes(this.form.elements.type, catalog);
    this.names = byId('variable-name');
    this.body = document.querySelector('#variable-table tbody');
    this.lineOwned = [this.form];
    this.wire();
  }

  wire() {
    onSubmit(this.form, (form) => this.act('/api/variable',
      { name: form.get('name'), ...typedValue(form.get('value'), form.get('type')) }, 'Variable'));
    byId('variable-unset').addEventListener('click', () => this.act('/api/variable/unset',
      { name: this.names.value }, 'Unset'));
    operableRows(this.body, (row) => {
      const fields = this.form.elements;
      fields.name.value = row.dataset.name;
      fields.type.value = row.dataset.type || 'auto';
      fields.value.value = row.dataset.value;
      fields.value.focus();
    });
  }

  render(state) {
    const variables = state.bench.variables;
    renderKeyed(this.body, variables, {
      key: (variable) => variable.name,
      create: () => tableRow('name', undefined, undefined),
      update: (row, variable) => {
        Object.assign(row.dataset, { name: variable.name, type: variable.type, value: text(variable.value) });
        fillRow(row, [variable.name, variable.set ? variable.type : 'not set', variable.set ? variable.shown : '']);
        // The line's last word on it, from before the line went away.
        row.classList.toggle('stale', Boolean(variable.stale));
        row.title = variable.stale ? 'stale: the line has not confirmed this value since it was lost' : '';
      },
    });
    const wanted = variables.map((variable) => variable.name).join('\n');
    if (this.names.contains(document.activeElement) || this.names.dataset.names === wanted) return;
    const chosen = this.names.value;
    this.names.replaceChildren(...variables.map(({ name }) => new Option(name, name)));
    this.names.dataset.names = wanted;
    if (variables.some(({ name }) => name === chosen)) this.names.value = chosen;
  }
}

class FaultSection {
  static routes = ['POST /api/fault', 'POST /api/fault/heal', 'POST /api/fault/clear'];

  constructor({ act, catalog }) {
    this.act = act;
    this.form = byId('fault-form');
    this.list = byId('fault-list');
    byId('fault-member').replaceChildren(...catalog.members.map((name) => new Option(name, name)));
    this.wire();
  }

  wire() {
    onSubmit(this.form, (form) => {
      const body = { member: form.get('member'), once: form.get('once') === 'on' };
      const arg = form.get('arg');
      if (arg) body.arg = arg;
      this.act('/api/fault', body, `Fault on ${body.member}`);
    });
    this.list.addEventListener('click', (event) => {
      const button = event.target.closest('button');
      if (!button) return;
      const body = { member: button.dataset.member };
      if (button.dataset.arg !== undefined) body.arg = button.dataset.arg;
      this.act('/api/fault/heal', body, `Heal ${body.member}`);
    });
    byId('fault-clear').addEventListener('click', () => this.act('/api/fault/clear', {}, 'Heal all'));
  }

  render(state) {
    renderKeyed(this.list, state.bench.faults, {
      key: (fault) => `${fault.member}|${fault.arg ?? ''}|${fault.arg === null}`,
      create: () => {
        const item = document.createElement('li');
        const heal = document.createElement('button');
        heal.type = 'button';
        heal.textContent = 'Heal';
        item.append(document.createElement('span'), heal);
        return item;
      },
      update: (item, fault) => {
        const [what, heal] = item.children;
        const on = fault.arg !== null ? ` (${fault.arg})` : '';
        what.textContent = `${fault.member}${on}${fault.once ? ', once' : ''}`;
        heal.dataset.member = fault.member;
        if (fault.arg !== null) heal.dataset.arg = fault.arg;
        heal.setAttribute('aria-label', `Heal ${fault.member}${on}`);
      },
    });
  }
}

class ScreenSection {
  constructor() {
    this.fields = byId('screen-fields');
  }

  render(state) {
    if (!state.panel) return;
    renderKeyed(this.fields, Object.entries(state.panel.screen), {
      key: ([name]) => name,
      create: () => {
        const group = document.createElement('div');
        group.append(document.createElement('dt'), document.createElement('dd'));
        return group;
      },
      update: (group, [name, value]) => {
        const [term, description] = group.children;
        term.textContent = name;
        description.textContent = Array.isArray(value) ? value.map((item) => JSON.stringify(item)).join(', ')
          : text(value);
      },
    });
  }
}

// What the bench does on a live line: the line owns its data, unless the bench drives it
// (--bench-drives-line), and then its settings go to every panel on the line.
class LiveSection {
  constructor() {
    this.note = byId('line-note');
  }

  render(state) {
    const live = state.live;
    this.note.hidden = !live;
    if (!live) return;
    const owns = live.benchDrivesLine
      ? `Live line: what the bench sets is also published to ${live.prefix}/ for every panel on the line.`
      : 'Live line: the line owns its variables, alarm answers and events; the bench sets none of them.';
    const node = sparkplugFacts(live) || modbusFacts(live);
    this.note.textContent = node ? `${owns} ${node}.` : owns;
  }
}

export const sections = [LiveSection, PanelSection, AlarmSection, LineBitsSection, HeaderSection, CurveSection,
  VariableSection, FaultSection, ScreenSection];
