// The session as a scenario file: "New recording" starts it afresh, "Check here" puts
// expectations of what the screen shows now into it, "Save as scenario" downloads it under
// the date and time.

import { getText } from './api.js';

const status = () => document.getElementById('recording-status');

function fileName(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `bobbin-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`
    + `-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.scn`;
}

async function post(send, path, what, done) {
  const { ok, answer } = await send(path, {}, what);
  status().textContent = ok ? done : answer.error;
}

async function save() {
  let reply;
  try {
    reply = await getText('/api/recording');
  } catch {
    status().textContent = 'not saved: the panel cannot be reached';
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
    status().textContent = message;
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  link.download = fileName();
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  status().textContent = `saved ${link.download}`;
}

// `send(path, body, what)` posts while the panel is reachable, as the bench's requests go.
export function wireRecording({ send }) {
  document.getElementById('recording-new').addEventListener('click',
    () => post(send, '/api/recording/reset', 'New recording', 'new recording started'));
  document.getElementById('recording-check').addEventListener('click',
    () => post(send, '/api/recording/check', 'Check here', 'checked'));
  document.getElementById('recording-save').addEventListener('click', save);
}

// A new recording brings a new runtime, which a live line would not follow: the panel
// refuses it then, and the button says so.
export function renderRecording(state) {
  const button = document.getElementById('recording-new');
  const live = Boolean(state.live);
  button.disabled = live;
  button.title = live ? 'A new recording cannot start while the panel follows a live line'
    : 'Starts the recording afresh: what was done so far is left out of the scenario';
}
