// The host's boxes, and the page's own confirmation, as modal dialogs.
import { $, plural } from './view.js';

const two = (n) => String(n).padStart(2, '0');

// The host's question before a save replaces a file: the file, its size and
// when it last changed, in the person's words.
function replaceText(box) {
  const when = new Date(box.modified);
  const date = `${two(when.getDate())}/${two(when.getMonth() + 1)}/${when.getFullYear()} ` +
    `${two(when.getHours())}:${two(when.getMinutes())}`;
  return `O arquivo ${box.file} já existe (${plural(box.bytes, 'byte', 'bytes')}, ${date}). Substituir?`;
}

// Whether the person asked, in the folder box just answered, for its folder to be made.
export const createAsked = () => !$('box_input_create_row').hidden && $('box_input_create').checked;

function normalizeLines(text) {
  return String(text).replace(/\r\n?/g, '\n');
}

// A modal box; resolves with the text it answers (empty for a message box,
// Cancelar, Escape or closing; "ok" for the OK of a confirmation).
export function showBox(box) {
  return new Promise((resolve) => {
    if (box.kind === 'confirm' || box.kind === 'replace') {
      const dialog = $('box_confirm');
      let answer = '';
      $('box_confirm_text').textContent = box.kind === 'replace' ? replaceText(box) : box.text;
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
      // The folder box may make the folder typed, on the page's own offer.
      $('box_input_create_row').hidden = !box.create;
      $('box_input_create').checked = false;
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
