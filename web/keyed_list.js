// Lists and table bodies drawn from the state, keyed by row: a row whose key was shown
// before keeps its element, and is drawn again only when what it shows has changed. So a
// state that changes nothing in a list touches none of its elements, and the focus stays
// on the row or button the user is at.

const shown = new WeakMap();

// Makes `container`'s children show `items` in order. `key(item)` names a row; `create(item)`
// makes its element, `update(element, item)` draws it (on creation and whenever the item's
// JSON changed). Rows whose key has gone are removed.
export function renderKeyed(container, items, { key, create, update }) {
  const before = shown.get(container) ?? new Map();
  const names = items.map((item) => String(key(item)));
  // Repeated keys get a mark of their own, so that each row keeps one element.
  names.forEach((name, index) => {
    while (names.indexOf(names[index]) < index) names[index] += '+';
  });
  // The rows that went go first, so that those that stay need no moving.
  const kept = new Set(names);
  for (const [name, row] of before) {
    if (!kept.has(name)) row.element.remove();
  }
  const after = new Map();
  let next = container.firstElementChild;
  items.forEach((item, index) => {
    const name = names[index];
    const row = before.get(name) ?? { element: create(item), drawn: null };
    const drawn = JSON.stringify(item);
    if (row.drawn !== drawn) {
      update(row.element, item);
      row.drawn = drawn;
    }
    after.set(name, row);
    // Moved only when out of place: moving an element takes the focus from it.
    if (row.element !== next) container.insertBefore(row.element, next);
    else next = next.nextElementSibling;
  });
  shown.set(container, after);
}

// Table rows that the keyboard reaches as one stop: Tab enters the table at the row last
// chosen, the arrow keys, Home and End move between rows, and Enter or Space picks a row as a
// click does. `pick(row)` is called for both.
export function operableRows(body, pick) {
  const rows = () => [...body.rows];
  const current = () => rows().find((row) => row.getAttribute('tabindex') === '0');
  const focusRow = (row) => {
    if (!row) return;
    for (const other of rows()) other.tabIndex = other === row ? 0 : -1;
    row.focus();
  };
  body.addEventListener('click', (event) => {
    const row = event.target.closest('tr');
    if (!row || !body.contains(row)) return;
    for (const other of rows()) other.tabIndex = other === row ? 0 : -1;
    pick(row);
  });
  body.addEventListener('keydown', (event) => {
    const row = event.target.closest('tr');
    if (!row || event.target !== row) return;
    const all = rows();
    const at = all.indexOf(row);
    const moves = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: all.length - 1 };
    if (event.key in moves) {
      event.preventDefault();
      focusRow(all[Math.max(0, Math.min(all.length - 1, moves[event.key]))]);
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      pick(row);
    }
  });
  // Rows come and go with the state: one of them stays the table's stop.
  const keepStop = () => {
    const all = rows();
    const stop = current() ?? all[0];
    for (const row of all) {
      if (row === stop) row.tabIndex = 0;
      else if (!row.hasAttribute('tabindex')) row.tabIndex = -1;
    }
  };
  new MutationObserver(keepStop).observe(body, { childList: true });
  keepStop();
}

// A new table row of cells with the given classes (undefined for none).
export function tableRow(...classes) {
  const row = document.createElement('tr');
  for (const className of classes) {
    const cell = document.createElement('td');
    if (className) cell.className = className;
    row.append(cell);
  }
  return row;
}

// Writes `values` into the row's cells, as text.
export function fillRow(row, values) {
  values.forEach((value, index) => {
    const text = value === null || value === undefined ? '' : String(value);
    const cell = row.cells[index];
    if (cell.textContent !== text) cell.textContent = text;
  });
}
