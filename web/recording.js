// The session as a scenario file: "New recording" starts it afresh, "Check here" puts
// expectations of what the screen shows now into it, "Save as scenario" downloads it under
// the date and time.

import { getText } from './api.js';
import { lockControls } from './login.js';
import { RequestStatus } from './request_status.js';

function fileName(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `bobbin-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`
    + `-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.scn`;
}

// The recording comes in pages of at most a megabyte, each naming where the next starts.
async function recordingText() {
  let text = '';
  for (let from = 0; ;) {
    const reply = await getText(`/api/recording?from=${from}`);
    if (!reply.ok)
      return reply;
    text += reply.text;
    const next = Number(reply.headers.get('X-Recording-Next'));
    if (!(next > from && next < Number(reply.headers.get('X-Recording-Size'))))
      return { ok: true, text };
    from = next;
  }
}

export class Recording {
  // The routes its controls use.
  static routes = ['GET /api/recording', 'POST /api/recording/reset', 'POST /api/recording/check'];

  // `send(path, body, what)` posts while the panel is reachable, as the bench's requests go.
  constructor({ send }) {
    this.send = send;
    this.status = new RequestStatus(document.getElementById('recording-status'));
    this.restart = document.getElementById('recording-new');
    this.locked = '';
    this.wire();
  }

  lock(reason) {
    this.locked = reason;
    lockControls(document.getElementById('recording'), reason);
  }

  wire() {
    const post = async (path, what) => this.status.answered(what, await this.send(path, {}, what));
    this.restart.addEventListener('click', () => post('/api/recording/reset', 'New recording'));
    document.getElementById('recording-check').addEventListener('click', () => post('/api/recording/check',
      'Check here'));
    document.getElementById('recording-save').addEventListener('click', () => this.save());
  }

  async save() {
    let reply;
    try {
      reply = await recordingText();
    } catch {
      this.status.show('not saved: the panel cannot be reached', { error: true });
      return;
    }
    const { ok, text } = reply;
    if (!ok) {
      let message = text;
      try {
        message = JSON.parse(text).error;
      } catch {
        // not JSON: shown as it came
      }
      this.status.show(message, { error: true });
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
    link.download = fileName();
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    this.status.show(`saved ${link.download}`);
  }

  // A new recording brings a new runtime, which a live line would not follow: the panel
  // refuses it then, and the button says so.
  render(state) {
    this.status.follow(state);
    const live = Boolean(state.live);
    if (this.locked) return;
    this.restart.disabled = live;
    this.restart.title = live ? 'A new recording cannot start while the panel follows a live line'
      : 'Starts the recording afresh: what was done so far is left out of the scenario';
  }
}
