// The trend chart: the curve value and every --trend variable over a time range, each a
// pen of its own colour with an axis of its own (unticked, it is left out), as the journal
// reduced it on the panel: the least and the most of each bucket, drawn as a band that is a
// line where a bucket holds one sample. Chart.js comes from the system (Debian's
// libjs-chart.js), with its decimation. A range ending now follows the journal; a range is
// picked, dragged across on the chart to zoom in, or zoomed and moved with the buttons (or
// +, -, the arrow keys and End on the chart). Each change asks the panel again with from and
// to, so that a zoomed range shows its samples, not a picture blown up.

import { getHeavy, getJson } from './api.js';
import { localTime } from './journal_view.js';

const LIBRARY = '/javascript/chart.js/chart.esm.js';
// The narrowest range a zoom goes to, and the widest.
const NARROWEST_MS = 1000;
const WIDEST_MS = 31 * 24 * 3600 * 1000;
// A range ending now is asked for again at most this often as samples come.
const FOLLOW_MS = 1000;
// A drag narrower than this is a click.
const DRAG_PX = 6;
// The kind of the entries the chart draws.
const SAMPLE = 'sample';
// The pens' colours, in the order the state names the values, and the grid's.
const PENS = ['#4ea1ff', '#ffb74d', '#81c784', '#e57373', '#ba68c8', '#4dd0e1'];
const GRID = '#333a42';

const two = (n) => String(n).padStart(2, '0');

// The steps between ticks: whole seconds, minutes, hours and days.
const STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800]
  .map((seconds) => seconds * 1000);
const TICK_PX = 110;

// The smallest step that leaves each tick its room on a chart `width` pixels wide.
function tickStep(span, width) {
  const most = Math.max(2, Math.floor(width / TICK_PX));
  return STEPS.find((step) => span / step <= most) ?? STEPS[STEPS.length - 1] * Math.ceil(span / most / STEPS[STEPS.length - 1]);
}

// The ticks from `min` to `max`, each a whole `step` of local time (local midnight for days).
function localTicks(min, max, step) {
  const ticks = [];
  if (!(step > 0) || !(max > min)) return ticks;
  const offset = -new Date(min).getTimezoneOffset() * 60000;
  for (let tick = Math.ceil((min + offset) / step) * step - offset; tick <= max; tick += step) ticks.push(tick);
  return ticks;
}

// A tick's label: the time of day, with seconds on short ranges and the date on long ones.
function tickLabel(ms, span) {
  const t = new Date(ms);
  const time = span <= 2 * 3600e3 ? `${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}`
    : `${two(t.getHours())}:${two(t.getMinutes())}`;
  return span > 36 * 3600e3 ? [`${two(t.getDate())}.${two(t.getMonth() + 1)}.`, time] : time;
}

// The Chart.js module, or why it could not be loaded: the panel names the missing package.
async function loadLibrary() {
  try {
    const module = await import(LIBRARY);
    module.Chart.register(...module.registerables);
    return { Chart: module.Chart };
  } catch (error) {
    const reply = await getJson(LIBRARY);
    return { problem: reply.answer.error ?? `${LIBRARY} cannot be loaded: ${error.message}` };
  }
}

export class TrendView {
  constructor() {
    this.form = document.getElementById('trend-form');
    this.names = document.getElementById('trend-names');
    this.range = this.form.elements.range;
    this.canvas = document.getElementById('trend-chart');
    this.box = this.canvas.parentElement;
    this.selection = document.getElementById('trend-selection');
    this.status = document.getElementById('trend-status');
    this.shown = document.getElementById('trend-range');
    this.nowButton = document.getElementById('trend-now');
    this.span = Number(this.range.value);
    // The end of the range; null while it ends now and follows the journal.
    this.end = null;
    this.chart = null;
    this.library = loadLibrary();
    this.loading = null;
    this.again = false;
    this.lastFollow = 0;
    this.wire();
  }

  wire() {
    this.names.addEventListener('change', () => this.load());
    this.range.addEventListener('change', () => this.setRange(Number(this.range.value), this.end));
    const buttons = {
      'trend-in': () => this.zoom(0.5),
      'trend-out': () => this.zoom(2),
      'trend-earlier': () => this.move(-0.5),
      'trend-later': () => this.move(0.5),
      'trend-now': () => this.setRange(this.span, null),
    };
    for (const [id, act] of Object.entries(buttons)) document.getElementById(id).addEventListener('click', act);
    this.canvas.addEventListener('keydown', (event) => {
      const keys = { '+': () => this.zoom(0.5), '=': () => this.zoom(0.5), '-': () => this.zoom(2),
        ArrowLeft: () => this.move(-0.5), ArrowRight: () => this.move(0.5), End: () => this.setRange(this.span, null) };
      if (!(event.key in keys) || event.altKey || event.ctrlKey || event.metaKey) return;
      event.preventDefault();
      keys[event.key]();
    });
    this.wireDrag();
  }

  // A drag across the chart zooms into the times it covers.
  wireDrag() {
    let start = null;
    const x = (event) => event.clientX - this.canvas.getBoundingClientRect().left;
    const mark = (from, to) => {
      this.selection.hidden = false;
      this.selection.style.left = `${Math.min(from, to)}px`;
      this.selection.style.width = `${Math.abs(to - from)}px`;
    };
    this.canvas.addEventListener('pointerdown', (event) => {
      if (!this.chart || event.button !== 0) return;
      start = x(event);
      this.canvas.setPointerCapture(event.pointerId);
    });
    this.canvas.addEventListener('pointermove', (event) => {
      if (start !== null) mark(start, x(event));
    });
    const finish = (event) => {
      if (start === null) return;
      const end = x(event);
      const from = start;
      start = null;
      this.selection.hidden = true;
      if (Math.abs(end - from) < DRAG_PX || event.type === 'pointercancel') return;
      const scale = this.chart.scales.x;
      const times = [scale.getValueForPixel(Math.min(from, end)), scale.getValueForPixel(Math.max(from, end))];
      this.setRange(Math.max(NARROWEST_MS, times[1] - times[0]), Math.min(times[1], Date.now()));
    };
    this.canvas.addEventListener('pointerup', finish);
    this.canvas.addEventListener('pointercancel', finish);
  }

  zoom(factor) {
    const end = this.end ?? Date.now();
    const span = Math.min(WIDEST_MS, Math.max(NARROWEST_MS, this.span * factor));
    // Around the middle of the range; one ending now keeps ending now.
    this.setRange(span, this.end === null ? null : end - (this.span - span) / 2);
  }

  move(share) {
    const end = (this.end ?? Date.now()) + share * this.span;
    this.setRange(this.span, end >= Date.now() ? null : end);
  }

  setRange(span, end) {
    this.span = span;
    this.end = end;
    this.load();
  }

  // The values chosen, in the order the state names them.
  chosen() {
    return [...this.names.querySelectorAll('input:checked')].map((box) => box.value);
  }

  // Each state names the trended values; each is a pen of the chart, drawn until it is
  // unticked, and a value named anew is drawn too.
  render(state) {
    const names = state.journal?.trend ?? [];
    const pens = [...this.names.querySelectorAll('label')];
    if (this.rendered && names.join('\n') === pens.map((pen) => pen.dataset.name).join('\n')) return;
    this.rendered = true;
    const unticked = new Set(pens.filter((pen) => !pen.querySelector('input').checked).map((pen) => pen.dataset.name));
    this.names.replaceChildren(...names.map((name, index) => {
      const pen = document.createElement('label');
      pen.className = 'inline pen';
      pen.dataset.name = name;
      pen.style.setProperty('--pen', PENS[index % PENS.length]);
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = name;
      box.checked = !unticked.has(name);
      pen.append(box, name);
      return pen;
    }));
    for (const control of this.form.elements) control.disabled = names.length === 0;
    if (names.length === 0) this.say('This panel keeps no journal: no trend to show.', true);
    else this.load();
  }

  // The journal has new entries of `kinds` (any, when not told): a range that ends now shows
  // new samples, at most once a second.
  follow(kinds) {
    if (this.end !== null || this.chosen().length === 0 || (kinds && !kinds.includes(SAMPLE))) return;
    const wait = this.lastFollow + FOLLOW_MS - Date.now();
    if (wait > 0) {
      if (!this.followTimer) {
        this.followTimer = setTimeout(() => {
          this.followTimer = null;
          this.follow();
        }, wait);
      }
      return;
    }
    this.lastFollow = Date.now();
    this.load();
  }

  // One request at a time; what is asked for meanwhile is asked for once it has answered.
  async load() {
    if (this.loading) {
      this.again = true;
      return;
    }
    this.loading = this.fetchAndDraw();
    try {
      await this.loading;
    } finally {
      this.loading = null;
    }
    if (this.again) {
      this.again = false;
      await this.load();
    }
  }

  async fetchAndDraw() {
    const names = this.chosen();
    const { Chart, problem } = await this.library;
    if (problem) {
      this.canvas.hidden = true;
      for (const control of this.form.elements) control.disabled = true;
      this.say(`No trend chart: ${problem}`, true);
      return;
    }
    const to = Math.round(this.end ?? Date.now());
    const from = Math.round(to - this.span);
    // About one bucket a pixel: the decimation has little left to do.
    const points = Math.max(50, Math.min(1000, Math.round(this.canvas.clientWidth || 600)));
    const series = [];
    for (const name of names) {
      const query = new URLSearchParams({ name, from: String(from), to: String(to), points: String(points) });
      const reply = await getHeavy(`/api/trend?${query}`);
      if (!reply.ok) {
        this.say(`The trend of ${name}: ${reply.status ? `${reply.status} ` : ''}${reply.answer.error ?? ''}`, true);
        return;
      }
      series.push(reply.answer);
    }
    this.draw(Chart, series, from, to);
  }

  // Each value is a pen: its band, and an axis of its own in its colour, left and right in turn.
  draw(Chart, series, fromMs, toMs) {
    const span = toMs - fromMs;
    if (!this.chart) this.chart = this.create(Chart);
    const chart = this.chart;
    const { x } = chart.options.scales;
    x.min = fromMs;
    x.max = toMs;
    x.ticks.callback = (value) => tickLabel(value, span);
    this.step = tickStep(span, this.canvas.clientWidth || 600);
    const scales = { x };
    const datasets = [];
    const said = [];
    series.forEach(({ name, points }, index) => {
      const colour = PENS[this.penOf(name) % PENS.length];
      const axis = `y${index}`;
      scales[axis] = { position: index % 2 ? 'right' : 'left', ticks: { color: colour, font: { size: 12 } },
        grid: { color: GRID, drawOnChartArea: index === 0 } };
      const pen = (label, fill, values) => ({
        label: `${name} ${label}`, data: values, fill, stepped: true, yAxisID: axis, borderColor: colour,
        backgroundColor: `${colour}40`, borderWidth: 1.5, pointRadius: 0, pointHitRadius: 4,
      });
      datasets.push(pen('least', false, points.map((point) => ({ x: point.timeMs, y: point.min }))),
        pen('most', '-1', points.map((point) => ({ x: point.timeMs, y: point.max }))));
      const samples = points.reduce((sum, point) => sum + point.count, 0);
      this.names.querySelector(`label[data-name="${CSS.escape(name)}"]`)?.setAttribute('data-samples', String(samples));
      said.push(samples ? `${samples} samples of ${name}, from ${Math.min(...points.map((p) => p.min))} to `
        + `${Math.max(...points.map((p) => p.max))}` : `no samples of ${name}`);
    });
    chart.options.scales = scales;
    chart.data.datasets = datasets;
    chart.update('none');
    const range = `${localTime(fromMs)} to ${this.end === null ? 'now' : localTime(toMs)}`;
    this.shown.textContent = range;
    this.canvas.setAttribute('aria-label', `Trend from ${range}: ${said.join('; ') || 'no value chosen'}`);
    this.nowButton.setAttribute('aria-pressed', String(this.end === null));
    this.range.value = [...this.range.options].some((option) => Number(option.value) === this.span)
      ? String(this.span) : '';
    if (series.length === 0) this.say('Tick a value to draw it.');
    else this.say(`${said.join('; ')}${said.some((text) => text.startsWith('no ')) ? ' (a value is sampled when it changes)' : ''}.`);
  }

  penOf(name) {
    return [...this.names.querySelectorAll('label')].findIndex((pen) => pen.dataset.name === name);
  }

  create(Chart) {
    const ink = getComputedStyle(document.documentElement).getPropertyValue('--muted').trim() || '#9aa3ad';
    return new Chart(this.canvas, {
      type: 'line',
      data: { datasets: [] },
      options: {
        animation: false,
        maintainAspectRatio: false,
        parsing: false,
        normalized: true,
        interaction: { mode: 'nearest', axis: 'x', intersect: false },
        scales: {
          x: { type: 'linear', ticks: { color: ink, maxRotation: 0, font: { size: 12 } }, grid: { color: GRID },
            afterBuildTicks: (scale) => {
              scale.ticks = localTicks(scale.min, scale.max, this.step).map((value) => ({ value }));
            } },
        },
        plugins: {
          legend: { display: false },
          decimation: { enabled: true, algorithm: 'min-max' },
          tooltip: { callbacks: { title: (items) => (items.length ? localTime(items[0].parsed.x) : '') } },
        },
      },
    });
  }

  say(text, error = false) {
    this.status.textContent = text;
    if (error) this.status.dataset.error = '';
    else delete this.status.dataset.error;
  }
}
