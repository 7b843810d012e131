// The host's boxes, and the page's own confirmation, as modal dialogs.
import { $ } from './view.js';

function normalizeLines(text) {
  return String(text).replace(/\r\n?/g, '\n');
}

// A modal box; resolves with the text it answers (empty for a message box,
// Cancelar, Escape or closing; "ok" for the OK of a confirmation).
export function showBox(box) {
  return new Promise((resolve) => {
    if (box.kind === 'confirm') {
      const dialog = $('box_confirm');
      let answer = '';
      $('box_confirm_text').textContent = box.text;
      $('box_confirm_ok').onclick = () => {
        answer = 'ok';
        dialog.close();
      };
      $('box_confirm_cancel').onclick = () => dialog.close();
      dialog.addEventListener('close', () => resolve(answer), { once: true });
      dialog.showModal();
      $('box_confirm_cancel').focus();
      return;
    }
    const input = box.kind === 'input';
    const dialog = $(input ? 'box_input' : 'box_message');
    $(input ? 'box_input_title' : 'box_message_title').textContent = box.title;
    let answer = '';
    if (input) {
      $('box_input_prompt').textContent = normalizeLines(box.prompt);
      const field = $('box_input_text');
      field.value = box.text;
      const ok = $('box_input_ok');
      const cancel = $('box_input_cancel');
      const confirm = () => {
        answer = field.value;
        dialog.close();
      };
      const onKey = (event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          confirm();
        }
      };
      ok.onclick = confirm;
      cancel.onclick = () => dialog.close();
      field.onkeydown = onKey;
      dialog.showModal();
      field.focus();
      field.select();
    } else {
      $('box_message_text').textContent = normalizeLines(box.text);
      $('box_message_ok').onclick = () => dialog.close();
      dialog.showModal();
      $('box_message_ok').focus();
    }
    dialog.addEventListener('close', () => resolve(answer), { once: true });
  });
}
