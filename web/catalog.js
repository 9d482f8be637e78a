// What the panel offers, read once from GET /api/catalog: the simulated runtime's members
// that can be made to fail, the status scan's alarm queries, the panel resolutions, the
// value types and the HMI variables the bench's own fields set, by their role (resolution,
// machine, lineBits). The rest of the page takes these from here and names none of them.

import { get } from './api.js';

// What each of the scan's queries drives, for a panel whose catalog does not say: `keys`, the
// footer keys it colours or enables, and `sums`, whether its counts go into the sums that
// key 10 is compared against. A single screen colours its own key (1106 key 6, while manual
// standstill is recorded); screen 0 gives key 3 and the test steps (mode 0), key 10 (mode 1)
// and key 6's enabled state (mode 2).
function driven({ screen, mode }) {
  if (screen === 0) return { keys: [[3], [10], [6]][mode] ?? [], sums: false };
  if (screen === 1102) return { keys: [], sums: true };
  return { keys: [screen - 1100], sums: true };
}

export async function loadCatalog() {
  const catalog = await get('/api/catalog');
  return {
    members: catalog.members,
    alarmQueries: catalog.alarmQueries.map((query) => ({ ...driven(query), ...query })),
    resolutions: catalog.resolutions,
    types: catalog.types,
    variables: catalog.variables,
  };
}
