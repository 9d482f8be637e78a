// What the panel offers, read once from GET /api/catalog: the simulated runtime's members
// that can be made to fail, the status scan's alarm queries (each with `keys`, the footer
// keys it colours or enables, and `sums`, whether its counts go into the sums that key 10
// is compared against), the panel resolutions, the value types and the HMI variables the
// bench's own fields set, by their role (resolution, machine, lineBits). The rest of the
// page takes these from here and names none of them.

import { get } from './api.js';

export async function loadCatalog() {
  const catalog = await get('/api/catalog');
  return {
    members: catalog.members,
    alarmQueries: catalog.alarmQueries,
    resolutions: catalog.resolutions,
    types: catalog.types,
    variables: catalog.variables,
  };
}
