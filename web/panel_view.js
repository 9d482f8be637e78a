// Draws the screen as the operator sees it: the control's surface with its background
// picture, the header, the heading, the curve label, the alarm information and the footer
// keys, each at the position and size the screen gave it, scaled to the window. A text
// that does not fit its place ends in an ellipsis and shows whole on hover. Small texts
// are sized in panel pixels as the HMI sizes them at the panel's resolution, but never
// below a size that reads on the page (the --min-text of panel.css).

import { NARROW } from './drawer.js';

// The keys the screen itself acts on; the HMI's footer changes screens for the others.
const SCREEN_KEYS = 3;
// The caption the composition gives the curve label, and so the room it was made for.
const CURVE_DESIGN_CAPTION = '000';

function place(element, box) {
  element.style.left = `${box.left}px`;
  element.style.top = `${box.top}px`;
  element.style.width = `${box.width}px`;
  element.style.height = `${box.height}px`;
}

// Light text on dark backgrounds, dark text on light ones.
function inkFor(css) {
  const value = parseInt(css.slice(1), 16);
  const luminance = 0.299 * (value >> 16) + 0.587 * ((value >> 8) & 255) + 0.114 * (value & 255);
  return luminance < 128 ? '#ffffff' : '#000000';
}

// Alignment as the language text control takes it: 0 left, 1 right, 2 centre; 3 to 5 the
// same mirrored for right-to-left languages.
function alignmentStyle(alignment) {
  const mirrored = alignment >= 3 && alignment <= 5;
  const base = mirrored ? alignment - 3 : alignment;
  const side = base === 2 ? 'center' : base === 1 ? 'right' : 'left';
  const shown = mirrored && side !== 'center' ? (side === 'left' ? 'right' : 'left') : side;
  return { textAlign: shown, direction: mirrored ? 'rtl' : 'ltr' };
}

// A picture that loads shows; one that does not leaves an empty face, never a broken image.
function showPicture(holder, url, alt = '') {
  if (holder.dataset.url === (url ?? '')) return;
  holder.dataset.url = url ?? '';
  holder.replaceChildren();
  holder.dataset.picture = url ? 'loading' : 'none';
  if (!url) return;
  const image = new Image();
  image.alt = alt;
  image.addEventListener('load', () => {
    holder.dataset.picture = 'loaded';
    holder.replaceChildren(image);
  });
  image.addEventListener('error', () => {
    holder.dataset.picture = 'missing';
    holder.replaceChildren();
  });
  image.src = url;
}

export class PanelView {
  constructor({ onPress, onFit, catalog }) {
    this.onFit = onFit;
    // The screen's design sizes are for the widest panel.
    this.designWidth = Math.max(...catalog.resolutions);
    this.area = document.getElementById('panel-area');
    this.frame = document.getElementById('panel-frame');
    this.surface = document.getElementById('surface');
    this.background = document.getElementById('background');
    this.header = document.getElementById('header');
    this.heading = document.getElementById('heading');
    this.curve = document.getElementById('curve');
    this.alarmInfo = document.getElementById('alarm-info');
    this.footer = document.getElementById('footer');
    this.caption = document.getElementById('panel-caption');
    this.sizeText = document.getElementById('panel-size');
    this.top = document.getElementById('top');
    this.narrow = window.matchMedia(NARROW);
    this.size = null;
    this.keys = [];
    for (let number = 1; number <= catalog.keys; number++) {
      const key = document.createElement('button');
      key.type = 'button';
      key.className = 'key';
      key.dataset.key = String(number);
      key.setAttribute('aria-keyshortcuts', `F${number}`);
      const face = document.createElement('span');
      face.className = 'face';
      const label = document.createElement('span');
      label.className = 'label';
      key.append(face, label);
      key.addEventListener('click', () => onPress(number));
      this.footer.append(key);
      this.keys.push({ key, face, label });
    }
    // A frame later: fitting sets the area's height, which the observer would see at once.
    new ResizeObserver(() => requestAnimationFrame(() => this.fit())).observe(this.area);
    window.addEventListener('resize', () => this.fit());
  }

  // The panel keeps its pixel size and is scaled as a whole to the space it has. Beside
  // the bench that is the area the page's grid gives it; under the bench's drawer it is the
  // whole width and at most the window's height below the top bar, and the area takes the
  // panel's scaled height.
  fit() {
    if (!this.size) return;
    const narrow = this.narrow.matches;
    const room = this.area.getBoundingClientRect();
    const caption = this.caption.offsetHeight + 6;
    const height = narrow ? window.innerHeight - this.top.offsetHeight - 18 : room.height;
    const scale = Math.max(0.1, Math.min(room.width / this.size.width, (height - caption) / this.size.height));
    this.frame.style.transform = `scale(${scale})`;
    this.frame.style.setProperty('--scale', String(scale));
    this.area.style.height = narrow ? `${Math.ceil(this.size.height * scale + caption)}px` : '';
    this.onFit?.();
  }

  keyEnabled(number) {
    const entry = this.keys[number - 1];
    return entry !== undefined && !entry.key.disabled;
  }

  render(state) {
    const panel = state.panel;
    if (!panel) return;
    if (!this.size || panel.width !== this.size.width || panel.height !== this.size.height) {
      this.size = { width: panel.width, height: panel.height };
      this.frame.style.width = `${panel.width}px`;
      this.frame.style.height = `${panel.height}px`;
      this.frame.style.setProperty('--design', String(panel.width / this.designWidth));
      this.fit();
    }
    this.frame.dataset.resolution = String(panel.width);
    this.sizeText.textContent = `Panel ${panel.width} × ${panel.height}, screen ${panel.instance.id}`
      + (panel.instance.terminated ? ' (destroyed)' : '');

    const surface = panel.surface;
    this.surface.style.width = `${surface.width}px`;
    this.surface.style.height = `${surface.height}px`;
    this.surface.style.backgroundColor = surface.background.css;
    const picture = surface.picture?.url ?? null;
    if (picture) {
      if (this.background.getAttribute('src') !== picture) this.background.src = picture;
      this.background.width = surface.picture.width;
      this.background.height = surface.picture.height;
      this.background.hidden = false;
    } else {
      this.background.hidden = true;
      this.background.removeAttribute('src');
    }

    this.renderHeader(panel.header);
    this.renderHeading(panel.heading);
    this.renderCurve(panel.curve);
    this.renderAlarmInfo(panel.alarmInfo, panel.heading.box, panel.screen);
    this.renderFooter(panel.footer);
  }

  renderHeader(header) {
    place(this.header, header.box);
    this.header.style.fontSize = `max(${Math.round(header.box.height * 0.21)}px, var(--min-text))`;
    const alarm = header.highAlarm;
    const line = document.getElementById('alarm-line');
    line.textContent = alarm ? `Highest alarm ${alarm.number} · machine ${alarm.machine}` : 'No alarm reported';
    line.title = line.textContent;
    document.getElementById('events-present').hidden = header.eventsPresent !== true;
    document.getElementById('header-test').hidden = !header.testMode;
    this.header.dataset.testMode = String(header.testMode);
  }

  renderHeading(heading) {
    place(this.heading, heading.box);
    this.heading.textContent = heading.text;
    this.heading.title = heading.text;
    this.heading.style.fontSize = `${heading.fontPixels}px`;
    this.heading.style.lineHeight = `${heading.box.height}px`;
    this.heading.style.backgroundColor = heading.background.css;
    this.heading.style.color = inkFor(heading.background.css);
    Object.assign(this.heading.style, alignmentStyle(heading.alignment));
    this.heading.dataset.fontClass = heading.fontClass;
  }

  renderCurve(curve) {
    place(this.curve, curve.box);
    this.curve.textContent = curve.caption;
    this.curve.style.fontSize = `${this.curveFontPixels(curve)}px`;
    this.curve.style.lineHeight = `${curve.box.height}px`;
    this.curve.style.color = curve.color.css;
    this.curve.style.backgroundColor = curve.background.css;
    this.curve.title = `${curve.caption} (${curve.variable || 'no curve bound'})`;
  }

  // The label has room for its design caption in the screen's font, Lucida Sans Unicode.
  // Where the browser puts a wider font in its place, the font is made smaller until that
  // caption fits again, so that the values the label was made for show whole.
  curveFontPixels(curve) {
    const key = `${curve.fontPixels}|${curve.box.width}`;
    if (this.curveFit?.key === key) return this.curveFit.pixels;
    const style = getComputedStyle(this.curve);
    const room = curve.box.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    this.measure ??= document.createElement('canvas').getContext('2d');
    this.measure.font = `${style.fontWeight} ${curve.fontPixels}px ${style.fontFamily}`;
    const needed = this.measure.measureText(CURVE_DESIGN_CAPTION).width;
    const pixels = needed > room ? Math.floor((curve.fontPixels * room) / needed) : curve.fontPixels;
    this.curveFit = { key, pixels };
    return pixels;
  }

  renderAlarmInfo(info, headingBox, screen) {
    this.alarmInfo.style.left = `${headingBox.left + 12}px`;
    this.alarmInfo.style.top = `${headingBox.top + headingBox.height + 12}px`;
    const test = document.getElementById('ai-test');
    test.dataset.on = String(info.testMode);
    test.textContent = info.testMode
      ? `Alarm test running: step ${screen.testStep} of ${screen.testStepCount}`
      : 'Alarm test off';
    const list = document.getElementById('ai-symbols');
    const wanted = info.symbols.map((symbol) => `${symbol.name}|${symbol.url}`).join('\n');
    if (list.dataset.symbols === wanted) return;
    list.dataset.symbols = wanted;
    list.replaceChildren(...info.symbols.map((symbol) => {
      const item = document.createElement('li');
      const face = document.createElement('span');
      face.className = 'symbol-face';
      showPicture(face, symbol.url, symbol.name);
      const name = document.createElement('span');
      name.className = 'symbol-name';
      name.textContent = symbol.name;
      name.title = symbol.name;
      item.append(face, name);
      item.dataset.loaded = String(symbol.loaded);
      return item;
    }));
  }

  renderFooter(footer) {
    place(this.footer, footer.box);
    const fontSize = `max(${Math.round(footer.box.height * 0.13)}px, var(--min-text))`;
    for (const state of footer.keys) {
      const { key, face, label } = this.keys[state.key - 1];
      key.disabled = !state.enabled;
      key.style.backgroundColor = state.color.css;
      key.style.fontSize = fontSize;
      key.dataset.color = state.color.name;
      key.dataset.colorValue = state.color.value;
      key.dataset.textIndex = String(state.textIndex);
      label.textContent = state.text;
      key.setAttribute('aria-label', `Key ${state.key}${state.text ? `: ${state.text}` : ''} (${state.color.name})`);
      key.title = [`F${state.key}`, state.text, `text ${state.textIndex}`, state.picture || 'no picture',
        state.key > SCREEN_KEYS ? 'the HMI\'s footer changes screens itself; this screen ignores the key' : '']
        .filter(Boolean).join(' · ');
      showPicture(face, state.pictureUrl, '');
    }
  }
}
