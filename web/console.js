'use strict';
// The print server's web console: printers, jobs (kept up to date by asking the
// server every 1.5 s), the pictures of a job's labels, printing a label from its
// prompts, cancelling and reprinting. With a token the server asks for, every
// request carries it; it is kept in sessionStorage for the tab's session only.

const POLL_MS = 1500;
const TOKEN_KEY = 'quillbox-token';
const JOB_LIMIT = 50;
const THUMBS_PER_JOB = 6;

const $ = (id) => document.getElementById(id);
const state = {
  labels: [],
  printers: [],
  jobRows: new Map(), // id -> {row, key}
  pictures: new Map(), // "id/n" -> blob URL
  watchedJob: 0, // the job the print form made
  timer: 0,
  started: false,
};

function token() { return sessionStorage.getItem(TOKEN_KEY) || ''; }

class Refused extends Error {}

// A request to the server; the answer's JSON (or null), or throws Refused on 401.
async function api(path, options = {}) {
  const headers = Object.assign({}, options.headers || {});
  if (token()) headers.Authorization = 'Bearer ' + token();
  const res = await fetch(path, Object.assign({}, options, { headers, cache: 'no-store' }));
  if (res.status === 401) throw new Refused('refused');
  let body = null;
  const type = res.headers.get('Content-Type') || '';
  if (type.startsWith('application/json')) body = await res.json();
  return { status: res.status, ok: res.ok, body, res };
}

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) node.append(c);
  return node;
}

function stateClass(s) { return 'state state-' + String(s).replace(/[^a-z]+/gi, '-').toLowerCase(); }

// A time of today as the time alone, of another day with its date.
function when(iso) {
  if (!iso) return '';
  const d = new Date(iso);
  if (isNaN(d)) return iso;
  return d.toDateString() === new Date().toDateString() ? d.toLocaleTimeString() : d.toLocaleString();
}

function setConnection(text) { $('connection').textContent = text; }

// --- the token ---------------------------------------------------------------------

function askToken(message) {
  clearTimeout(state.timer);
  state.started = false;
  $('console').hidden = true;
  $('token-form').hidden = false;
  $('token-error').textContent = message || '';
  setConnection('');
  $('token').focus();
}

$('token-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const given = $('token').value.trim();
  if (!given) return;
  sessionStorage.setItem(TOKEN_KEY, given);
  $('token').value = '';
  start();
});

function refused(error) {
  if (!(error instanceof Refused)) return false;
  const had = token() !== '';
  sessionStorage.removeItem(TOKEN_KEY);
  askToken(had ? 'The server did not take that token.' : '');
  return true;
}

// --- printers ----------------------------------------------------------------------

function portOrJobFile(name) { return /^(COM[1-3]|LPT1|job file)$/i.test(name); }

// The last error of each target: the first message of its latest job that printed or
// tried to, when that failed.
function lastErrors(jobs) {
  const errors = new Map();
  for (const job of jobs) {
    if (errors.has(job.printer) || !job.started || !['done', 'failed', 'interrupted'].includes(job.state)) continue;
    errors.set(job.printer, job.state !== 'done' && job.messages.length ? job.messages[0] : '');
  }
  return errors;
}

function showPrinters(list, jobs) {
  const errors = lastErrors(jobs);
  const body = $('printers').tBodies[0];
  body.replaceChildren(...list.map((p) => el('tr', {},
    el('td', { text: p.name }),
    el('td', { text: p.target }),
    el('td', {}, el('span', { class: stateClass(p.state), text: p.state }),
      errors.get(p.target) ? el('p', { class: 'error', text: 'Last error: ' + errors.get(p.target) }) : null),
    el('td', { text: String(p.queue) }))));
  const select = $('printer');
  const chosen = select.value;
  const named = list.filter((p) => !portOrJobFile(p.name));
  const key = named.map((p) => p.name).join('\n');
  if (select.dataset.key !== key) {
    select.dataset.key = key;
    select.replaceChildren(el('option', { value: '', text: "The label's own port" }),
      ...named.map((p) => el('option', { value: p.name, text: p.name })));
    select.value = named.some((p) => p.name === chosen) ? chosen : '';
  }
}

// --- pictures ----------------------------------------------------------------------

async function pictureUrl(id, n) {
  const key = id + '/' + n;
  if (state.pictures.has(key)) return state.pictures.get(key);
  const headers = token() ? { Authorization: 'Bearer ' + token() } : {};
  const res = await fetch('/jobs/' + id + '/labels/' + n + '.png', { headers });
  if (!res.ok) throw new Error('picture ' + key + ': ' + res.status);
  const url = URL.createObjectURL(await res.blob());
  state.pictures.set(key, url);
  return url;
}

function openPicture(url, title) {
  $('picture-title').textContent = title;
  $('picture-full').src = url;
  $('picture-full').alt = title;
  $('picture-dialog').showModal();
}
$('picture-close').addEventListener('click', () => $('picture-dialog').close());

function thumbnails(job) {
  const box = el('div', { class: 'pictures' });
  const count = Math.min(job.pictures || 0, THUMBS_PER_JOB);
  for (let n = 1; n <= count; ++n) {
    const title = 'Job ' + job.id + ', label ' + n;
    const img = el('img', { alt: title });
    const button = el('button', { type: 'button', class: 'thumb', 'aria-label': 'Show ' + title + ' full size' }, img);
    pictureUrl(job.id, n).then((url) => {
      img.src = url;
      button.addEventListener('click', () => openPicture(url, title));
    }).catch(() => { img.alt = title + ' (not available)'; });
    box.append(button);
  }
  if ((job.pictures || 0) > count) box.append(el('span', { class: 'note', text: '+' + (job.pictures - count) + ' more' }));
  return box;
}

// --- jobs --------------------------------------------------------------------------

async function showLog(event, id) {
  event.preventDefault();
  try {
    const headers = token() ? { Authorization: 'Bearer ' + token() } : {};
    const res = await fetch('/jobs/' + id + '/log', { headers });
    if (res.status === 401) throw new Refused('refused');
    $('log-title').textContent = 'Log of job ' + id;
    $('log-text').textContent = await res.text();
    $('log-dialog').showModal();
  } catch (e) {
    if (!refused(e)) setConnection('The log of job ' + id + ' cannot be read.');
  }
}

async function cancelJob(id) {
  if (!window.confirm('Cancel job ' + id + '?')) return;
  try {
    const answer = await api('/jobs/' + id, { method: 'DELETE' });
    if (!answer.ok) setConnection((answer.body && answer.body.error) || 'The job was not cancelled.');
  } catch (e) { if (!refused(e)) setConnection('The server does not answer.'); }
  refresh();
}

async function reprintJob(id) {
  try {
    const answer = await api('/jobs/' + id + '/reprint', { method: 'POST' });
    if (!answer.ok) setConnection((answer.body && answer.body.error) || 'The job was not printed again.');
  } catch (e) { if (!refused(e)) setConnection('The server does not answer.'); }
  refresh();
}

function serialText(serials) {
  return (serials || []).map((s) => s.file + ': ' + (s.first === s.last ? s.first : s.first + '–' + s.last)).join('; ');
}

function jobRow(job) {
  const actions = el('div', { class: 'actions' });
  if (job.state === 'queued') {
    actions.append(el('button', { type: 'button', class: 'secondary', 'aria-label': 'Cancel job ' + job.id, text: 'Cancel', onclick: () => cancelJob(job.id) }));
  }
  if (job.state === 'done') {
    actions.append(el('button', { type: 'button', class: 'secondary', 'aria-label': 'Reprint job ' + job.id, text: 'Reprint', onclick: () => reprintJob(job.id) }));
  }
  const messages = job.state !== 'done' && job.messages && job.messages.length
    ? el('ul', { class: 'messages' }, ...job.messages.map((m) => el('li', { text: m }))) : null;
  const times = [['queued', job.created], ['started', job.started], ['ended', job.ended]]
    .filter(([, t]) => t).map(([w, t]) => w + ' ' + when(t));
  return el('tr', { 'data-job': job.id },
    el('th', { scope: 'row' }, 'Job ' + job.id, ' ',
      el('a', { href: '/jobs/' + job.id + '/log', onclick: (e) => showLog(e, job.id), text: 'log' }),
      job.name ? el('p', { class: 'note', text: job.name }) : null,
      job.source && job.source.startsWith('/WATCH ') ? el('p', { class: 'note', text: 'file ' + job.source.slice(7) }) : null,
      job['reprint of'] ? el('p', { class: 'note', text: 'reprint of job ' + job['reprint of'] }) : null),
    el('td', { text: job.label || '' }),
    el('td', { text: job['printer name'] || job.printer || '' }),
    el('td', {}, el('span', { class: stateClass(job.state), text: job.state }), messages),
    el('td', { text: String(job.labels) }),
    el('td', { text: serialText(job.serials) }),
    el('td', { class: 'times' }, ...times.map((t) => el('div', { text: t }))),
    el('td', {}, thumbnails(job)),
    el('td', {}, actions));
}

function showJobs(jobs) {
  const body = $('jobs').tBodies[0];
  const rows = [];
  const seen = new Set();
  for (const job of jobs) {
    const key = JSON.stringify(job);
    let entry = state.jobRows.get(job.id);
    if (!entry || entry.key !== key) {
      const row = jobRow(job);
      if (entry) entry.row.replaceWith(row);
      entry = { row, key };
      state.jobRows.set(job.id, entry);
    }
    seen.add(job.id);
    rows.push(entry.row);
  }
  for (const id of [...state.jobRows.keys()]) if (!seen.has(id)) state.jobRows.delete(id);
  // Rows keep their place (and focus) when the order did not change.
  const current = [...body.rows];
  if (current.length !== rows.length || current.some((r, i) => r !== rows[i])) body.replaceChildren(...rows);
  if (state.watchedJob) {
    const job = jobs.find((j) => j.id === state.watchedJob);
    if (job) showWatched(job);
  }
}

// --- printing ----------------------------------------------------------------------

function fieldId(name) { return 'field-' + name.replace(/[^A-Za-z0-9_-]/g, '_'); }

function showLabelFields() {
  const box = $('fields');
  const label = state.labels.find((l) => l.name === $('label').value);
  box.replaceChildren();
  $('quantity-note').textContent = '';
  if (!label) return;
  for (const f of label.fields.filter((x) => x.prompted)) {
    const id = fieldId(f.name);
    const input = el('input', { id, name: f.name, type: 'text', maxlength: f.length > 0 ? f.length : null,
      minlength: f.minimum > 0 ? f.minimum : null, required: f.minimum > 0 || null,
      'aria-describedby': id + '-error', autocomplete: 'off' });
    box.append(el('div', { class: 'row' },
      el('label', { for: id, text: f.prompt || f.name }),
      input,
      el('p', { id: id + '-error', class: 'error', role: 'alert' })));
  }
  const q = label.quantity || {};
  if (q.source && q.source !== 'prompt') $('quantity-note').textContent = 'Left empty, the label sets its own quantity (' + q.source + ').';
}

function clearFieldErrors() {
  for (const p of $('fields').querySelectorAll('.error')) p.textContent = '';
  for (const i of $('print-form').querySelectorAll('input')) i.removeAttribute('aria-invalid');
}

// Puts a message of the server at the field it names; false when it names none.
function reportAtField(message) {
  const m = /^(?:Field |the value of field |the field name )(\S+?):? /i.exec(message || '');
  if (!m) return false;
  const input = document.getElementById(fieldId(m[1]));
  if (!input || !input.closest('#fields')) return false;
  input.setAttribute('aria-invalid', 'true');
  $(input.id + '-error').textContent = message;
  input.focus();
  return true;
}

function showWatched(job) {
  let text = 'Job ' + job.id + ': ' + job.state;
  if (job.state === 'done') text += ', ' + job.labels + ' label' + (job.labels === 1 ? '' : 's');
  const unplaced = (job.messages || []).filter((m) => job.state === 'done' || !reportAtField(m));
  if (job.state !== 'done' && unplaced.length) text += ': ' + unplaced.join(' ');
  $('print-status').textContent = text;
  const box = $('print-pictures');
  if (job.state === 'done' && box.dataset.key !== job.id + '/' + job.pictures) {
    box.dataset.key = job.id + '/' + job.pictures;
    box.replaceChildren(...thumbnails(job).childNodes);
  }
  if (job.state !== 'queued' && job.state !== 'printing' && job.state !== 'waiting for printer' && (job.state !== 'done' || job.pictures > 0)) state.watchedJob = 0;
}

$('label').addEventListener('change', showLabelFields);

$('print-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  clearFieldErrors();
  const name = $('label').value;
  if (!name) { $('print-status').textContent = 'Choose a label first.'; $('label').focus(); return; }
  const fields = {};
  // A field left empty is not sent: the label keeps its own value for it.
  for (const input of $('fields').querySelectorAll('input')) if (input.value !== '') fields[input.name] = input.value;
  const body = { fields };
  const quantity = $('quantity').value.trim();
  if (quantity !== '') {
    if (!/^\d+$/.test(quantity)) {
      $('print-status').textContent = 'The quantity is a whole number of 0 or more.';
      $('quantity').setAttribute('aria-invalid', 'true');
      $('quantity').focus();
      return;
    }
    body.quantity = Number(quantity);
  }
  if ($('printer').value) body.printer = $('printer').value;
  $('print-pictures').replaceChildren();
  $('print-pictures').dataset.key = '';
  $('print-status').textContent = 'Sending…';
  try {
    const answer = await api('/labels/' + encodeURIComponent(name) + '/print', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    if (!answer.ok || !answer.body || !answer.body.id) {
      const message = (answer.body && answer.body.error) || 'The server did not take the job (' + answer.status + ').';
      if (!reportAtField(message)) $('print-status').textContent = message;
      else $('print-status').textContent = 'The job was not taken: see the field.';
      return;
    }
    state.watchedJob = answer.body.id;
    showWatched(answer.body);
    refresh();
  } catch (e) {
    if (!refused(e)) $('print-status').textContent = 'The server does not answer.';
  }
});

// --- start and refresh ---------------------------------------------------------------

async function refresh() {
  clearTimeout(state.timer);
  try {
    const [printers, jobs] = await Promise.all([api('/printers'), api('/jobs?limit=' + JOB_LIMIT)]);
    if (printers.ok) showPrinters(printers.body.printers || [], (jobs.ok && jobs.body.jobs) || []);
    if (jobs.ok) showJobs(jobs.body.jobs || []);
    setConnection('Updated ' + new Date().toLocaleTimeString());
  } catch (e) {
    if (refused(e)) return;
    setConnection('The server does not answer; trying again.');
  }
  if (state.started) state.timer = setTimeout(refresh, POLL_MS);
}

async function start() {
  try {
    const answer = await api('/labels');
    if (!answer.ok) throw new Error('labels: ' + answer.status);
    state.labels = answer.body.labels || [];
  } catch (e) {
    if (refused(e)) return;
    setConnection('The labels cannot be read; trying again.');
    setTimeout(start, POLL_MS * 2);
    return;
  }
  $('token-form').hidden = true;
  $('console').hidden = false;
  const select = $('label');
  select.replaceChildren(el('option', { value: '', text: 'Choose a label' }),
    ...state.labels.map((l) => el('option', { value: l.name, text: l.name })));
  showLabelFields();
  state.started = true;
  refresh();
}

start();
$('log-close').addEventListener('click', () => $('log-dialog').close());
