// The test bench beside the panel: a section for each part of the simulated world, each
// wiring its own controls and drawing its own part of the state. Every control posts one
// request of the API; the status line says what became of the latest.

import { sections } from './bench_sections.js';

// The status line of the latest request. A request that the panel queued (while a message
// box holds it, say) shows as queued until a state says the panel has run it.
class RequestStatus {
  constructor(element) {
    this.element = element;
    this.pending = null;
    // The run and the last task run that the latest state named.
    this.run = null;
    this.done = 0;
  }

  show(text, { error = false } = {}) {
    this.element.textContent = text;
    if (error) this.element.dataset.error = '';
    else delete this.element.dataset.error;
  }

  answered(what, { status, ok, answer }) {
    this.pending = null;
    if (!ok) {
      // Status 0: nothing reached the panel.
      this.show(`${what}: ${status ? `${status} ` : ''}${answer.error ?? ''}`, { error: true });
    } else if (status === 202 && Number.isInteger(answer.queued) && answer.queued > this.done) {
      this.pending = { what, number: answer.queued, run: this.run };
      this.show(`${what}: queued (the panel is held)`);
    } else {
      this.show(`${what}: done`);
    }
  }

  follow(state) {
    const pending = this.pending;
    this.run = state.run;
    this.done = state.done;
    if (!pending) return;
    if (pending.run !== null && pending.run !== state.run) {
      this.pending = null;
      this.show(`${pending.what}: not run, the panel started again`, { error: true });
    } else if (state.done >= pending.number) {
      this.pending = null;
      this.show(`${pending.what}: done`);
    }
  }
}

export class Bench {
  constructor({ send, catalog }) {
    this.send = send;
    this.status = new RequestStatus(document.getElementById('bench-status'));
    const act = (path, body, what) => this.act(path, body, what);
    this.sections = sections.map((Section) => new Section({ act, catalog }));
  }

  async act(path, body, what) {
    const reply = await this.send(path, body, what);
    this.status.answered(what, reply);
    return reply.ok;
  }

  render(state) {
    this.status.follow(state);
    for (const section of this.sections) section.render(state);
  }
}
