// The page: draws each state the panel pushes, sends what the operator and the test bench
// do, and holds a message box open as long as the panel holds it.

import { send, subscribe } from './api.js';
import { Bench } from './bench.js';
import { loadCatalog } from './catalog.js';
import { ConnectionView } from './connection_view.js';
import { Drawer } from './drawer.js';
import { beyond, lockControls, whoIsThere } from './login.js';
import { JournalView } from './journal_view.js';
import { renderLine } from './line_view.js';
import { renderLists, TraceView } from './log_view.js';
import { PanelView } from './panel_view.js';
import { Recording } from './recording.js';
import { TrendView } from './trend_view.js';

// Nobody gets further than the login form on a panel whose people log in.
const session = await whoIsThere();
const catalog = await loadCatalog();
const pressRefused = beyond(session, catalog.roleOf('POST', '/api/press'), 'Pressing a key', catalog);

const connection = new ConnectionView();
const dialog = document.getElementById('message-box');
let openBox = null;

// What the user asks goes out only while the panel is heard; otherwise it is refused here.
function sendWhileLive(path, body, what) {
  if (connection.admits(what)) return send(path, body);
  return Promise.resolve({ status: 0, ok: false, answer: { error: 'not sent: the connection to the panel is lost' } });
}

function press(key) {
  if (pressRefused || !view.keyEnabled(key)) return;
  sendWhileLive('/api/press', { key }, `Key ${key}`);
}

const drawer = new Drawer();
const view = new PanelView({ onPress: press, onFit: () => drawer.fit(), catalog });
const trace = new TraceView();
const bench = new Bench({ send: sendWhileLive, catalog });
const recording = new Recording({ send: sendWhileLive });
bench.lock(beyond(session, catalog.roleOfAll(bench.routes), 'The test bench', catalog));
recording.lock(beyond(session, catalog.roleOfAll(Recording.routes), 'The recording', catalog));
if (pressRefused) lockControls(document.getElementById('footer'), pressRefused);
const [ackMethod, ackPath] = JournalView.ackRoute.split(' ');
const journal = new JournalView({
  send: sendWhileLive, catalog, refused: beyond(session, catalog.roleOf(ackMethod, ackPath), 'Acknowledging', catalog),
});
const trend = new TrendView();
journal.load();

function showMessageBox(box) {
  if (box && box.id !== openBox) {
    openBox = box.id;
    document.getElementById('message-text').textContent = box.text;
    dialog.dataset.id = String(box.id);
    if (!dialog.open) dialog.showModal();
    document.getElementById('message-ok').focus();
  } else if (!box && dialog.open) {
    openBox = null;
    dialog.close();
  }
}

// The panel closes the box when it lets the screen go on; until then the box stays.
dialog.addEventListener('close', () => {
  if (openBox !== null) send('/api/message/ok', { id: openBox });
});
dialog.addEventListener('cancel', (event) => {
  event.preventDefault();
  dialog.close();
});

// While the panel has the focus, F1 and on press the footer keys of their number, as on the
// panel's keyboard; elsewhere on the page they do what the browser does with them.
document.getElementById('panel-area').addEventListener('keydown', (event) => {
  const match = /^F([1-9][0-9]?)$/.exec(event.key);
  if (!match || Number(match[1]) > catalog.keys) return;
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  event.preventDefault();
  press(Number(match[1]));
});

subscribe({
  onState(state) {
    trace.followRun(state.run);
    document.body.dataset.ticks = String(state.ticks);
    view.render(state);
    bench.render(state);
    renderLists(state);
    renderLine(state);
    recording.render(state);
    trend.render(state);
    showMessageBox(state.messageBox);
  },
  onTrace(slice) {
    trace.add(slice);
  },
  onJournal(news) {
    journal.newEntries(news);
    trend.follow(news.kinds);
  },
  onConnection(state) {
    connection.show(state);
    // What was written while the stream was away.
    if (state === 'live') {
      journal.reconnected();
      trend.follow();
    }
  },
});
