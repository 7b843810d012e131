// The component's events as this page drives them: the request stays open until
// the handler ends or opens a box, a box's answer is the next request, and the
// values the host sends back are set once each.
import { showAccount, showSaved } from './account.js';
import { decodeRecords, fetchLarge, post, refusal, streamRecords } from './api.js';
import { createAsked, showBox } from './boxes.js';
import {
  buffer, edited, endProgress, name, progress, refused, said, say, sayMore, seconds, showHint,
  showProgress, showRecordsStart, state, tell, upload, working,
} from './view.js';

// The words for records streamed that did not arrive whole.
const kCut = 'Os registros não chegaram inteiros ao navegador: a área de registros ficou como ' +
  'estava. Importe o relatório de novo.';

// What the event's values lacked, below its result.
function tellLost(outcome) {
  if (outcome.cut) sayMore(kCut, 'bad');
  if (outcome.lost) sayMore(outcome.lost, 'bad');
}

// The host's values, set once each: the text area may hold tens of megabytes.
// False when the page's session has ended. `streaming`: the records stream
// of the event, whose text the reply may name; `outcome.cut` is set when it
// names it and it did not arrive whole, which leaves the text area as it was;
// `outcome.lost` says why a value fetched apart could not be had.
async function applyValues(reply, streaming, outcome) {
  const values = { ...reply.values };
  const streamed = reply.streamed?.txt_buffer;
  if (streamed || reply.large) {
    // Laying out records of tens of megabytes holds the page for seconds: the
    // person sees why, painted while the last of the records come, and the
    // turning mark goes on moving while the layout holds the page.
    const started = performance.now();
    const tick = () => progress(`Exibindo os registros… ${seconds(performance.now() - started)}`);
    tick();
    working.hidden = false;
    state.laying = setInterval(tick, 200);
  }
  if (streamed) {
    // Every row is the host's by now: the grid shows them while the last of
    // the text comes.
    tell('varzel:records-growing', { all: true });
    const pieces = await streaming;
    const text = pieces === null ? null : decodeRecords(pieces, streamed.encoding);
    if (text !== null && text.length === streamed.chars) {
      values.txt_buffer = text;
    } else {
      outcome.cut = true;
      // The host holds records this page does not show: the next event tells it
      // what the text area holds.
      edited.add('txt_buffer');
    }
  }
  if (reply.large) {
    const fetched = await fetchLarge(state.page, reply.large);
    if (fetched.status === 410) {
      refused(fetched);
      return false;
    }
    if (fetched.status !== 200) {
      // The event still goes to its end: left half way, the host would hold the
      // page busy and refuse every event after it. What did not come stays as it
      // was on the page, and the host is told it with the next event.
      outcome.lost = refusal(fetched.status);
      for (const element of Object.keys(reply.large)) edited.add(element);
    } else {
      Object.assign(values, fetched.texts);
    }
  }
  if (typeof values.txt_nomearq === 'string') {
    name.value = values.txt_nomearq;
    showHint();
  }
  if (typeof values.txt_buffer === 'string') {
    buffer.value = values.txt_buffer;
    showRecordsStart();
    state.unsaved = values.txt_buffer !== '';
  }
  if (state.laying !== null) {
    // The frame after this one holds the layout: a message posted from its
    // animation callback runs once it has been painted.
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        clearInterval(state.laying);
        state.laying = null;
        endProgress();
      };
      channel.port2.postMessage(null);
    });
  }
  // The upload field's value cannot be set by a page; the host never changes it.
  return true;
}

// One event: "running" asks again, a box is shown and answered.
// `picked`: the file's name as picked and whether it looks like UTF-16 text,
// for the import's result.
export async function fireEvent(source, event, values, picked) {
  const page = state.page;
  // An import's records come while it runs: the grid shows the rows the host
  // has so far as they come.
  // The reader goes first, so that the import need not wait for it.
  const stream = source === 'FUpld_varzel';
  const streaming = stream ? streamRecords(page, () => tell('varzel:records-growing')) : null;
  let reply = await post('/' + page + '/events', { source, event, values, stream });
  const notMade = [];
  const outcome = { cut: false, lost: null };
  for (;;) {
    if (reply.status !== 200 || !reply.json) return refused(reply);
    const answer = reply.json;
    if (!(await applyValues(answer, streaming, outcome))) return;
    if (answer.state === 'running') {
      if (source === 'FUpld_varzel') showProgress(answer.progress);
      reply = await post('/' + page + '/wait', {});
    } else if (answer.state === 'box') {
      endProgress();
      const text = await showBox(answer.box);
      if (answer.box.create && text !== '' && createAsked()) {
        const made = await post('/' + page + '/folder', { folder: text });
        if (made.json?.made !== true) notMade.push(text);
      }
      reply = await post('/' + page + '/answer', { box: answer.box.id, text });
    } else if (answer.state === 'account') {
      endProgress();
      state.tableRows += answer.account.added ?? 0;
      showAccount(answer.account, picked);
      tellLost(outcome);
      tell('varzel:account');
      return;
    } else {
      endProgress();
      // The records' rows are the host's already: the grid shows them while
      // the account is made.
      if (source === 'FUpld_varzel') tell('varzel:records');
      if (answer.saved) showSaved(answer.saved);
      // What the component keeps silent goes below the result.
      const notices = (answer.notices ?? []).join(' ');
      const told = (first, tone) => say([first, notices].filter(Boolean).join('\n'), tone);
      if (notices && !answer.failure) told(said().text, said().tone);
      for (const folder of notMade) {
        sayMore(`A pasta ${folder} não foi criada: a página só cria pastas nas unidades do varzel, como C:.`);
      }
      // A failed call is told in the host's words; the event itself has ended.
      if (answer.failure) {
        told(answer.failure.text.split('\n')[0], 'bad');
        await showBox({ kind: 'message', title: 'varzel', text: answer.failure.text });
      }
      if (!answer.account_pending) {
        tellLost(outcome);
        return;
      }
      // The records are on the page; the import's account follows them.
      progress('Conferindo o relatório…');
      reply = await post('/' + page + '/wait', {});
    }
  }
}

// The values the host is to have with an event.
export function currentValues() {
  const values = { FUpld_varzel: upload.value, txt_nomearq: name.value };
  if (edited.has('txt_buffer')) values.txt_buffer = buffer.value;
  edited.clear();
  return values;
}
