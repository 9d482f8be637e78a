// What the panel offers, read once from GET /api/catalog: the simulated runtime's members
// that can be made to fail, the status scan's alarm queries (each with `keys`, the footer
// keys it colours or enables, and `sums`, whether its counts go into the sums that key 10
// is compared against), the panel resolutions, the value types and the HMI variables the
// bench's own fields set, by their role (resolution, machine, lineBits), the start values
// of the bench's own fields, the number of footer keys, the roles from the lowest up, the
// kinds of the journal's entries, and the routes with the least role each needs. The rest of the page takes these from here
// and names none of them.

import { get } from './api.js';

export async function loadCatalog() {
  const catalog = await get('/api/catalog');
  const routes = new Map(catalog.routes.map((route) => [`${route.method} ${route.path}`, route]));
  const rank = (role) => (role === null ? -1 : catalog.roles.indexOf(role));
  return {
    members: catalog.members,
    alarmQueries: catalog.alarmQueries,
    resolutions: catalog.resolutions,
    types: catalog.types,
    variables: catalog.variables,
    defaults: catalog.defaults,
    keys: catalog.keys,
    roles: catalog.roles,
    pictures: catalog.pictures,
    journalKinds: catalog.journalKinds,
    // The description of a field of a route's body: its type, and its bounds or choices.
    field: (method, path, name) => routes.get(`${method} ${path}`)?.fields.find((field) => field.name === name),
    // The least role of a route, null when anyone may use it.
    roleOf: (method, path) => routes.get(`${method} ${path}`)?.role ?? null,
    // The highest of the least roles of these routes, each 'METHOD /path'.
    roleOfAll: (names) => names.map((name) => routes.get(name)?.role ?? null)
      .reduce((highest, role) => (rank(role) > rank(highest) ? role : highest), null),
    // Whether `role` reaches `least`.
    reaches: (role, least) => rank(role) >= rank(least),
  };
}
