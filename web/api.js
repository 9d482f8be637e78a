// The panel's JSON API and its event stream. On a panel whose people log in, the session
// is the cookie the login set, and each change carries the session's CSRF token too.

let csrf = null;

// How long a stream that the browser gave up on waits before it is opened again.
const REOPEN_MS = 2000;

// The token the session's changes carry beside the page's origin.
export function useCsrf(token) {
  csrf = token;
}

function headers(extra = {}) {
  return csrf ? { ...extra, 'X-CSRF-Token': csrf } : extra;
}

// Posts a JSON body; resolves to {status, ok, answer} whatever the status. A request that
// reaches no server resolves too, with status 0, so that no caller has to catch.
export async function send(path, body = {}) {
  let response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: headers({ 'Content-Type': 'application/json' }),
      body: JSON.stringify(body),
    });
  } catch {
    return { status: 0, ok: false, answer: { error: 'the panel cannot be reached' } };
  }
  let answer = {};
  try {
    answer = await response.json();
  } catch {
    answer = { error: `answer ${response.status} without JSON` };
  }
  return { status: response.status, ok: response.ok, answer };
}

// Asks again while the panel cannot be reached: the page may load as the panel restarts.
export async function get(path) {
  for (;;) {
    let response;
    try {
      response = await fetch(path, { headers: headers() });
    } catch {
      await new Promise((wake) => setTimeout(wake, REOPEN_MS));
      continue;
    }
    return response.json();
  }
}

// Resolves to {ok, text, type, headers} for a text answer.
export async function getText(path) {
  const response = await fetch(path, { headers: headers() });
  return {
    ok: response.ok, text: await response.text(), type: response.headers.get('Content-Type'), headers: response.headers,
  };
}

// Calls onState(state) for each new state and onTrace({from, lines}) for new trace lines;
// onConnection('live' | 'lost') as the stream comes and goes. The browser reopens a stream
// whose server went away; one that it closed for good (an answer other than a stream, as
// from a panel at its limit) is opened again here.
export function subscribe({ onState, onTrace, onConnection }) {
  const url = '/api/events';
  const open = () => {
    const source = new EventSource(url);
    source.addEventListener('open', () => onConnection('live'));
    source.addEventListener('error', () => {
      onConnection('lost');
      if (source.readyState === EventSource.CLOSED) setTimeout(open, REOPEN_MS);
    });
    source.addEventListener('state', (event) => onState(JSON.parse(event.data)));
    source.addEventListener('trace', (event) => onTrace(JSON.parse(event.data)));
  };
  open();
}
