// The live line's status as the header's "line" badge, shown only when the panel follows a
// line (state.live is null otherwise): connected, offline or unknown, with the broker (or
// the Modbus server), the times and the counts on hover.

const badge = document.getElementById('line-status');
const word = badge.querySelector('.badge-value');

function localTime(iso) {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? String(iso ?? '') : time.toLocaleString();
}

// connected while the broker is heard and the line is not known to be away; offline when
// either is; unknown while the broker is heard but the line has not said where it is;
// refused while the broker refuses a subscription, so that the panel does not follow the
// whole line.
export function lineState(live) {
  if (!live.connected) return 'offline';
  if (!live.following && live.problem) return 'refused';
  return { online: 'connected', offline: 'offline', unknown: 'unknown' }[live.line?.state] ?? 'connected';
}

// On Sparkplug B: the node followed and what the panel knows of its birth.
export function sparkplugFacts(live) {
  const node = live.sparkplug;
  if (!node) return '';
  const name = [node.group, node.edgeNode, node.device].filter(Boolean).join('/');
  const birth = node.born
    ? `born ${localTime(node.birthTime)}, bdSeq ${node.bdSeq}, last seq ${node.seq}`
    : 'not born: its answers count once its birth comes';
  return `Sparkplug B node ${name} (host ${node.hostId}): ${birth}`;
}

// On a Modbus TCP server: the server, its units, the last cycle's time and what failed.
export function modbusFacts(live) {
  const modbus = live.modbus;
  if (!modbus) return '';
  const units = modbus.units.length > 1 ? `units ${modbus.units.join(', ')}` : `unit ${modbus.unit}`;
  const cycle = modbus.cycleMs === null ? 'no cycle yet'
    : `last cycle ${modbus.cycleMs.toFixed(1)} ms, every ${modbus.periodMs} ms`;
  const problem = live.connected && live.problem ? `; ${live.problem}` : '';
  return `Modbus server ${modbus.server}, ${units}: ${cycle}${problem}`;
}

export function renderLine(state) {
  const live = state.live;
  badge.hidden = !live;
  if (!live) return;
  const shown = lineState(live);
  badge.dataset.state = shown;
  word.textContent = shown;
  const since = live.line?.since ?? live.since;
  const counts = `${live.received} received, ${live.rejected} refused`
    + (live.queued ? `, ${live.queued} waiting to be published` : '')
    + (live.dropped ? `, ${live.dropped} dropped` : '');
  badge.title = [
    live.modbus ? modbusFacts(live) : `broker ${live.broker}, topics ${live.prefix}/`,
    sparkplugFacts(live),
    live.connected ? `connected since ${localTime(live.since)}` : `lost since ${localTime(live.since)}: ${live.problem}`,
    live.connected && live.problem ? `${live.problem}: alarm queries unanswered, values stale` : '',
    live.line ? `line ${live.line.state} since ${localTime(since)}` : '',
    live.connected ? '' : 'alarm queries unanswered, values stale',
    counts,
  ].filter(Boolean).join('\n');
}
