// Who uses the page. On a panel whose people log in, a form comes first, until someone has
// logged in; then the header names them and their role, with a logout, and the controls
// beyond that role are disabled, the role they need named on hover. A panel without logins
// asks nobody, and everything is open.

import { get, send, useCsrf } from './api.js';

// The reason a control is disabled for the person logged in, or '' when they may use it;
// `catalog` knows the roles and which one reaches which.
export function beyond(session, least, what, catalog) {
  if (!session || catalog.reaches(session.role, least)) return '';
  return `${what} needs the role ${least}; ${session.user} is ${session.role}`;
}

function showUser(session) {
  const badge = document.getElementById('user');
  badge.querySelector('.badge-value').textContent = `${session.user} (${session.role})`;
  badge.title = `Logged in as ${session.user}, ${session.role}`;
  badge.hidden = false;
  document.getElementById('logout').addEventListener('click', async () => {
    await send('/api/logout', {});
    location.reload();
  });
}

// Resolves once someone has logged in: the page then reloads with the session's cookie.
function askForLogin() {
  const dialog = document.getElementById('login-box');
  const form = document.getElementById('login-form');
  const note = document.getElementById('login-note');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const fields = new FormData(form);
    note.textContent = '';
    const reply = await send('/api/login', { user: fields.get('user'), password: fields.get('password') });
    form.elements.password.value = '';
    if (reply.ok) {
      location.reload();
      return;
    }
    note.textContent = reply.answer.error ?? `refused (${reply.status})`;
  });
  dialog.addEventListener('cancel', (event) => event.preventDefault());
  dialog.showModal();
  return new Promise(() => {});
}

// The session of the page: {user, role, csrf} of the person logged in, or null on a panel
// without logins. Waits (for good) behind the login form while nobody is logged in.
export async function whoIsThere() {
  const session = await get('/api/session');
  document.getElementById('insecure-note').hidden = !session.insecureRemote;
  const certificate = document.getElementById('certificate-note');
  certificate.textContent = session.certificate ?? '';
  certificate.hidden = !session.certificate;
  if (!session.logins) return null;
  if (!session.user) await askForLogin();
  useCsrf(session.csrf);
  showUser(session);
  return session;
}

// Disables every control of `root` for the reason, which shows on hover.
export function lockControls(root, reason) {
  if (!reason) return;
  for (const control of root.querySelectorAll('button, input, select, textarea')) {
    control.disabled = true;
    control.title = reason;
  }
  root.classList.add('beyond-role');
  root.title = reason;
}
