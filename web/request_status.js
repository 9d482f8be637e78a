// A status line that says what became of the latest request: done, refused with the
// panel's reason, or queued, and then done once a state says the panel has run it.

export class RequestStatus {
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
