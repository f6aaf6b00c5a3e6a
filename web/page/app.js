// The page of Skelmer's web view: polls /api/state once a second and sends the operator's
// changes. Every text from the server is put in as text (textContent), never as markup.
'use strict';

const LISTS = ['current', 'done', 'errors'];
const pages = { current: 0, done: 0, errors: 0 };
const selected = new Set();  // keys of the checked entries
const shown = new Set();     // keys of the entries whose password the operator asked to see
const drawn = {};            // what each list shows now, to redraw only on a change
let token = '';
let last = null;

function key(list, index, text) { return JSON.stringify([list, index, text]); }

// Where the password of a URL's user part is: after "scheme://" up to the last "@", from the
// first ":" of that part; null when there is none.
function secretSpan(text) {
  const scheme = text.indexOf('://');
  const from = scheme >= 0 ? scheme + 3 : 0;
  const at = text.lastIndexOf('@');
  if (at < from) return null;
  const colon = text.indexOf(':', from);
  if (colon < 0 || colon >= at) return null;
  return [colon + 1, at];
}

function masked(text) {
  const span = secretSpan(text);
  return span ? text.slice(0, span[0]) + '***' + text.slice(span[1]) : text;
}

function say(text, failed) {
  const status = document.getElementById('status');
  status.textContent = text;
  status.className = failed ? 'failed' : '';
}

async function call(path, body) {
  for (let attempt = 0; attempt < 2; ++attempt) {
    const response = await fetch(path, {
      method: 'POST', credentials: 'same-origin', cache: 'no-store',
      headers: { 'Content-Type': 'application/json', 'X-Skelmer-Token': token },
      body: JSON.stringify(body),
    });
    const fresh = response.headers.get('X-Skelmer-Token');
    if (response.status === 409 && fresh && fresh !== token) {
      token = fresh;
      continue;
    }
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(answer.error || ('HTTP ' + response.status));
    return answer;
  }
  throw new Error('no token');
}

async function act(path, body, done) {
  try {
    const answer = await call(path, body);
    say(done(answer), false);
  } catch (e) {
    say(e.message, true);
  }
  poll();
}

function entryRow(list, index, text, running) {
  const row = document.createElement('li');
  const k = key(list, index, text);
  if (running) row.className = 'running';
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.checked = selected.has(k);
  box.setAttribute('aria-label', 'select entry ' + (index + 1));
  box.addEventListener('change', () => { box.checked ? selected.add(k) : selected.delete(k); });
  const number = document.createElement('span');
  number.className = 'index';
  number.textContent = String(index + 1);
  const line = document.createElement('span');
  line.className = 'entry';
  line.textContent = shown.has(k) ? text : masked(text);
  row.append(box, number, line);
  if (secretSpan(text)) {
    const show = document.createElement('button');
    show.type = 'button';
    show.className = 'show';
    show.textContent = shown.has(k) ? 'hide' : 'show';
    show.addEventListener('click', () => {
      shown.has(k) ? shown.delete(k) : shown.add(k);
      line.textContent = shown.has(k) ? text : masked(text);
      show.textContent = shown.has(k) ? 'hide' : 'show';
    });
    row.append(show);
  }
  return row;
}

function drawList(list, page, runningIndex) {
  const section = document.querySelector('section[data-list="' + list + '"]');
  section.querySelector('.count').textContent = '(' + page.count + ')';
  const pageNumber = Math.floor(page.first / last.page_size);
  pages[list] = pageNumber;
  section.querySelector('.page').textContent = 'page ' + (pageNumber + 1) + ' of ' + page.pages;
  const look = JSON.stringify([page.first, page.entries, runningIndex]);
  if (drawn[list] === look) return;
  drawn[list] = look;
  const rows = page.entries.map((text, i) =>
    entryRow(list, page.first + i, text, list === 'current' && page.first + i === runningIndex));
  section.querySelector('.entries').replaceChildren(...rows);
}

function drawRunning(running) {
  const box = document.getElementById('transfer');
  const bar = document.getElementById('running-bar');
  box.className = running ? '' : 'idle';
  document.getElementById('running-url').textContent =
    running ? masked(running.url) : 'No transfer in work';
  document.getElementById('running-text').textContent = running ? running.text : '';
  document.getElementById('running-figures').textContent = running
    ? running.bytes + ' bytes' + (running.total ? ' of ' + running.total : '') + ', ' +
      Math.round(running.rate) + ' bytes/s'
    : '';
  if (running && running.percent >= 0) bar.value = running.percent;
  else bar.removeAttribute('value');
}

let timer = null;
// One timer at a time: a poll asked for by a change replaces the one that was due.
async function poll() {
  clearTimeout(timer);
  try {
    const query = LISTS.map((l) => l + '=' + pages[l]).join('&');
    const response = await fetch('/api/state?' + query, { credentials: 'same-origin',
                                                          cache: 'no-store' });
    const answer = await response.json();
    if (!response.ok) throw new Error(answer.error || ('HTTP ' + response.status));
    last = answer;
    const runningIndex = answer.running ? answer.running.index : -1;
    for (const list of LISTS) drawList(list, answer[list], runningIndex);
    drawRunning(answer.running);
    document.body.dataset.ready = 'yes';
  } catch (e) {
    say('cannot read the state: ' + e.message, true);
  }
  clearTimeout(timer);
  timer = setTimeout(poll, 1000);
}

function selectedOf(lists) {
  const entries = [];
  for (const k of selected) {
    const [list, index, text] = JSON.parse(k);
    if (lists.includes(list)) entries.push({ list, index, text });
  }
  return entries;
}

function forget(entries) {
  for (const e of entries) selected.delete(key(e.list, e.index, e.text));
}

function wire() {
  document.getElementById('add').addEventListener('click', () => {
    const area = document.getElementById('add-text');
    const urls = area.value.split(/\r\n|\r|\n/).map((u) => u.trim()).filter((u) => u !== '');
    if (urls.length === 0) return say('no URL to queue', true);
    act('/api/queue', { urls }, (a) => {
      area.value = '';
      return 'queued ' + a.queued + ' URLs';
    });
  });
  for (const section of document.querySelectorAll('section.list')) {
    const list = section.dataset.list;
    for (const button of section.querySelectorAll('button[data-act]')) {
      button.addEventListener('click', () => {
        const entries = selectedOf([list]);
        if (button.dataset.act === 'clear') {
          return act('/api/clear-done', {}, (a) => 'cleared ' + a.cleared + ' entries');
        }
        if (entries.length === 0) return say('nothing selected in this list', true);
        const requeue = button.dataset.act === 'requeue';
        act(requeue ? '/api/requeue' : '/api/remove', { entries }, (a) => {
          forget(entries);
          return requeue ? 'queued ' + a.requeued + ' again' : 'removed ' + a.removed;
        });
      });
    }
    for (const button of section.querySelectorAll('button[data-page]')) {
      button.addEventListener('click', () => {
        pages[list] = Math.max(0, pages[list] + Number(button.dataset.page));
        poll();
      });
    }
  }
  poll();
}

document.addEventListener('DOMContentLoaded', wire);
