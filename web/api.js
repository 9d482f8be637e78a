// The panel's JSON API and its event stream. A panel that listens beyond loopback is opened
// with ?token=...; the server then also sets a cookie, and requests carry the token as well.

const token = new URLSearchParams(location.search).get('token');

function headers(extra = {}) {
  return token ? { ...extra, Authorization: `Bearer ${token}` } : extra;
}

// Posts a JSON body; resolves to {status, ok, answer} whatever the status.
export async function send(path, body = {}) {
  const response = await fetch(path, {
    method: 'POST',
    headers: headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify(body),
  });
  let answer = {};
  try {
    answer = await response.json();
  } catch {
    answer = { error: `answer ${response.status} without JSON` };
  }
  return { status: response.status, ok: response.ok, answer };
}

export async function get(path) {
  const response = await fetch(path, { headers: headers() });
  return response.json();
}

// Calls onState(state) for each new state and onTrace({from, lines}) for new trace lines;
// onConnection('live' | 'lost') as the stream comes and goes (it reconnects by itself).
export function subscribe({ onState, onTrace, onConnection }) {
  const url = token ? `/api/events?token=${encodeURIComponent(token)}` : '/api/events';
  const source = new EventSource(url);
  source.addEventListener('open', () => onConnection('live'));
  source.addEventListener('error', () => onConnection('lost'));
  source.addEventListener('state', (event) => onState(JSON.parse(event.data)));
  source.addEventListener('trace', (event) => onTrace(JSON.parse(event.data)));
  return source;
}
