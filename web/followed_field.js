// A form field that shows a value of the panel's state and follows it as the state
// changes, until the user edits it. From then on it keeps what the user wrote, so that
// a state arriving meanwhile throws nothing away; once the form is submitted, or the user
// presses Escape in the field, it follows the state again (Escape at once goes back to it).

export class FollowedField {
  constructor(element) {
    this.element = element;
    this.edited = false;
    this.followed = null;
    element.addEventListener('input', () => {
      this.edited = true;
    });
    element.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || !this.edited) return;
      event.preventDefault();
      this.edited = false;
      this.show();
    });
    // The submit handler has read the field by the time the next state arrives.
    element.form.addEventListener('submit', () => {
      this.edited = false;
    });
  }

  follow(value) {
    this.followed = value === null || value === undefined ? '' : String(value);
    if (!this.edited) this.show();
  }

  show() {
    if (this.followed !== null && this.element.value !== this.followed) this.element.value = this.followed;
  }
}
