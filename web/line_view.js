// The live line's connection beside the panel's own, and what the bench does with it.
// Shown only when the panel follows a line (state.live is null otherwise).

const status = document.getElementById('line-status');
const note = document.getElementById('line-note');

export function renderLine(state) {
  const live = state.live;
  status.hidden = !live;
  note.hidden = !live;
  if (!live) return;
  status.dataset.state = live.connected ? 'connected' : 'lost';
  const counts = `${live.received} received, ${live.rejected} refused`
    + (live.queued ? `, ${live.queued} waiting to be published` : '')
    + (live.dropped ? `, ${live.dropped} dropped` : '');
  status.textContent = live.connected
    ? `line ${live.broker} (${live.prefix}/): connected since ${live.since}; ${counts}`
    : `line ${live.broker} lost since ${live.since}: ${live.problem}; alarm queries unanswered, values stale; ${counts}`;
  note.textContent = `Live line: what the bench sets is also published to ${live.prefix}/ for every panel on the line.`;
}
