// The test bench beside the panel: a section for each part of the simulated world, each
// wiring its own controls and drawing its own part of the state. Every control posts one
// request of the API; the status line says what became of the latest.

import { sections } from './bench_sections.js';
import { lockControls } from './login.js';
import { RequestStatus } from './request_status.js';

export class Bench {
  constructor({ send, catalog }) {
    this.send = send;
    this.status = new RequestStatus(document.getElementById('bench-status'));
    const act = (path, body, what) => this.act(path, body, what);
    this.sections = sections.map((Section) => new Section({ act, catalog }));
    // The routes the bench's controls use, 'METHOD /path' each, as its sections name them.
    this.routes = sections.flatMap((Section) => Section.routes ?? []);
    this.lineOwns = false;
    this.locked = '';
  }

  // The person logged in may not use the bench: every control stays disabled, the reason
  // on hover.
  lock(reason) {
    this.locked = reason;
    lockControls(document.getElementById('bench'), reason);
  }

  async act(path, body, what) {
    const reply = await this.send(path, body, what);
    this.status.answered(what, reply);
    return reply.ok;
  }

  render(state) {
    this.status.follow(state);
    this.showOwnership(state);
    for (const section of this.sections) section.render(state);
  }

  // On a live line that owns its data, the controls that would set it are greyed, as the
  // panel refuses what they send; each section names its own (`lineOwned`).
  showOwnership(state) {
    const owns = Boolean(state.live) && state.live.benchDrivesLine === false;
    if (owns === this.lineOwns) return;
    this.lineOwns = owns;
    for (const element of this.sections.flatMap((section) => section.lineOwned ?? [])) {
      const controls = element.matches('form') ? [...element.elements] : [element];
      for (const control of controls) control.disabled = owns || Boolean(this.locked);
      element.classList.toggle('line-owned', owns);
      element.title = owns ? 'The live line owns this: its data comes from the line' : this.locked;
    }
  }
}
