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

// {status, ok, answer} of a request whose answer is JSON: an answer other than 2xx is the
// panel's {error}; a request that reaches no server resolves too, with status 0, so that no
// caller has to catch.
async function exchange(path, options) {
  let response;
  try {
    response = await fetch(path, options);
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

// Posts a JSON body; resolves to {status, ok, answer} whatever the status.
export function send(path, body = {}) {
  return exchange(path, {
    method: 'POST',
    headers: headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify(body),
  });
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

// Resolves to {status, ok, answer} for a JSON answer, as send() does.
export function getJson(path) {
  return exchange(path, { headers: headers() });
}

// The panel builds at most two heavy answers (the journal's, the trend's) at once for one
// address: the page asks for one at a time, and again after a moment while the panel is
// busy with those of others at the same address (429).
const HEAVY_TRIES = 5;
const HEAVY_PAUSE_MS = 250;
let heavyTurn = Promise.resolve();

export function getHeavy(path) {
  const ask = async () => {
    for (let attempt = 1; ; attempt++) {
      const reply = await getJson(path);
      if (reply.status !== 429 || attempt === HEAVY_TRIES) return reply;
      await new Promise((wake) => setTimeout(wake, HEAVY_PAUSE_MS * attempt));
    }
  };
  const reply = heavyTurn.then(ask);
  heavyTurn = reply.catch(() => {});
  return reply;
}

// Resolves to {ok, text, type, headers} for a text answer.
export async function getText(path) {
  const response = await fetch(path, { headers: headers() });
  return {
    ok: response.ok, text: await response.text(), type: response.headers.get('Content-Type'), headers: response.headers,
  };
}

// Calls onState(state) for each new state, onTrace({from, lines}) for new trace lines and
// onJournal({sequence, kinds}) when the journal has new entries on disk, up to that one, of
// those kinds;
// onConnection('live' | 'lost') as the stream comes and goes. The browser reopens a stream
// whose server went away; one that it closed for good (an answer other than a stream, as
// from a panel at its limit) is opened again here.
export function subscribe({ onState, onTrace, onJournal, onConnection }) {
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
    source.addEventListener('journal', (event) => onJournal?.(JSON.parse(event.data)));
  };
  open();
}
