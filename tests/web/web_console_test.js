'use strict';
// The web console in a real browser: Debian's Chromium driven by playwright-core,
// against the real print server (quillbox /SERVE) in a copy of the shipping example,
// with a TCP listener playing the network printer.
//   node web_console_test.js QUILLBOX_BINARY SOURCE_DIR [SCREENSHOT_DIR]
// Exits 77 (skipped) when chromium or playwright-core is missing.

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const [binary, sourceDir, screenshotDir] = process.argv.slice(2).map((a) => path.resolve(a));
const SKIP = 77;
// What a failure shows: the jobs as the server and the page have them.
const diagnostics = { base: '', page: null };

function findChromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  return null;
}

function loadPlaywright() {
  const places = ['playwright-core', '/opt/quillbox-node/node_modules/playwright-core'];
  for (const p of places) {
    try { return require(p); } catch { /* next */ }
  }
  return null;
}

// A network printer: every connection's bytes, in order.
function startPrinter() {
  const jobs = [];
  const server = net.createServer((socket) => {
    const parts = [];
    socket.on('data', (d) => parts.push(d));
    // The server's probes (a connection that sends nothing) are not jobs.
    socket.on('end', () => { if (parts.length) jobs.push(Buffer.concat(parts)); socket.end(); });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, jobs, port: server.address().port })));
}

// A copy of the shipping example with the settings lines.
function labelSet(name, settings) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-web-' + name + '-'));
  fs.chmodSync(root, 0o700);
  const set = path.join(root, 'set');
  fs.cpSync(path.join(sourceDir, 'examples', 'zpl-shipping'), set, { recursive: true });
  fs.writeFileSync(path.join(set, 'quillbox.ini'), 'COM1:9600:8:0:1:0:0\r\n' + settings.join('\r\n') + '\r\n');
  return { root, set };
}

// The real server in the label set (and the further switches); resolves with its
// address once it listens.
function startServer(set, switches = []) {
  const child = childProcess.spawn(binary, ['/SERVE', '127.0.0.1:0', ...switches], { cwd: set, stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + err)), 20000);
    child.stderr.on('data', (d) => {
      err += d;
      const m = /listening on (http:\/\/[^\s]+)\//.exec(err);
      if (m) { clearTimeout(timer); resolve({ child, base: m[1], messages: () => err }); }
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error('the server ended with ' + code + ': ' + err)));
  });
}

async function stopServer(s) {
  if (s.child.exitCode !== null) return;
  const ended = new Promise((resolve) => s.child.on('exit', resolve));
  s.child.kill('SIGTERM');
  await ended;
}

// A page that records every console error, page error, failed request, answer of
// 400 or more and request to another host.
async function watchedPage(browser, base, viewport) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = [];
  const allowed = new Set(); // "status path" that the test expects
  const refusals = []; // the console's note of each 401 the test expects
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    if (/status of (401|400)/.test(m.text()) && [...allowed].some((a) => m.text().includes('status of ' + a.slice(0, 3)))) refusals.push(m.text());
    else problems.push('console: ' + m.text());
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('requestfailed', (r) => problems.push('failed: ' + r.url()));
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(base + '/') && !url.startsWith('blob:' + base + '/')) problems.push('another host: ' + url);
  });
  page.on('response', (r) => {
    const key = r.status() + ' ' + new URL(r.url()).pathname;
    if (r.status() >= 400 && !allowed.has(key)) problems.push('answer ' + key);
  });
  return { context, page, problems, allowed, refusals };
}

// Waits (up to 10 s) until the printer has received n jobs.
async function received(printer, n) {
  for (let i = 0; i < 200 && printer.jobs.length < n; ++i) await new Promise((r) => setTimeout(r, 50));
  return printer.jobs.length;
}

function jobRow(page, id) { return page.locator(`#jobs tr[data-job="${id}"]`); }

async function api(base, p, token) {
  const res = await fetch(base + p, { headers: token ? { Authorization: 'Bearer ' + token } : {} });
  return { status: res.status, body: await res.json() };
}

async function main() {
  const executablePath = findChromium();
  const playwright = loadPlaywright();
  if (!executablePath || !playwright) {
    console.log('skipped: ' + (!executablePath ? 'chromium is not on PATH' : 'playwright-core is not installed') + ' (.ci/install adds both)');
    process.exit(SKIP);
  }
  const browser = await playwright.chromium.launch({ executablePath });
  const cleanups = [async () => browser.close()];
  try {
    await consoleRun(browser, cleanups);
    await tokenRun(browser, cleanups);
  } catch (e) {
    if (diagnostics.page) {
      console.error('jobs on the page:\n' + await diagnostics.page.locator('#jobs').innerText().catch(() => '?'));
      console.error('problems: ' + JSON.stringify(diagnostics.problems));
      console.error('server: ' + diagnostics.server.messages());
      const jobs = await fetch(diagnostics.base + '/jobs').then((r) => r.text()).catch(() => '?');
      console.error('jobs on the server: ' + jobs);
    }
    throw e;
  } finally {
    for (const c of cleanups.reverse()) await c().catch(() => {});
  }
  console.log('web console: all checks passed');
}

async function consoleRun(browser, cleanups) {
  const printer = await startPrinter();
  cleanups.push(async () => printer.server.close());
  // A port where no printer listens.
  const closed = await startPrinter();
  await new Promise((resolve) => closed.server.close(resolve));
  const { root, set } = labelSet('console', [
    'Printer shelf = socket://127.0.0.1:' + printer.port,
    'Printer gone = socket://127.0.0.1:' + closed.port,
    'Port Retry Time = 4',
    'Max Labels = 5',
  ]);
  // The city is required: at least two characters.
  const header = path.join(set, 'ship.hdr');
  fs.writeFileSync(header, fs.readFileSync(header, 'latin1').replace('Prompt=City:\n', 'Prompt=City:\nMinLength=2\n'), 'latin1');
  cleanups.push(async () => fs.rmSync(root, { recursive: true, force: true }));
  // A watched folder beside the server: its files are jobs of the console too.
  const watched = path.join(root, 'in');
  fs.mkdirSync(watched, { mode: 0o750 });
  const server = await startServer(set, ['/WATCH', watched]);
  cleanups.push(async () => stopServer(server));
  const { base } = server;
  const { context, page, problems, allowed, refusals } = await watchedPage(browser, base, { width: 1280, height: 900 });
  cleanups.push(async () => context.close());
  Object.assign(diagnostics, { base, page, server, problems });

  // The page and its assets load without an error and only from the server.
  await page.goto(base + '/');
  const label = page.getByLabel('Label', { exact: true });
  await label.locator('option[value="ship"]').waitFor({ state: 'attached' });
  const csp = (await page.request.get(base + '/')).headers()['content-security-policy'];
  assert.match(csp, /default-src 'none'/);
  assert.doesNotMatch(csp, /https?:|\*/);

  // Choosing the label shows its prompts, limited to their lengths.
  await label.selectOption('ship');
  const shipTo = page.getByLabel('Ship to:');
  const city = page.getByLabel('City:');
  assert.equal(await shipTo.getAttribute('maxlength'), '30');
  assert.equal(await city.getAttribute('maxlength'), '30');

  // A required field left empty is refused by the server and reported at the field.
  await shipTo.fill('Fjord Traders');
  await page.getByLabel('Quantity').fill('2');
  await page.getByLabel('Printer', { exact: true }).selectOption('shelf');
  allowed.add('400 /labels/ship/print');
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  await page.locator('#field-City-error', { hasText: 'City: needs a value' }).waitFor();
  assert.equal(await city.getAttribute('aria-invalid'), 'true');
  assert.equal((await api(base, '/jobs')).body.jobs.length, 0);

  // Print: the job appears, reaches "done", its picture loads; the printer got it.
  const serialBefore = fs.readFileSync(path.join(set, 'shipser.srl'), 'latin1');
  await city.fill('Bergen NO');
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  const first = jobRow(page, 1);
  await first.locator('.state', { hasText: /^done$/ }).waitFor({ timeout: 20000 });
  assert.match(await first.locator('td').nth(0).innerText(), /^ship$/);
  assert.match(await first.locator('td').nth(1).innerText(), /^shelf$/);
  assert.equal(await first.locator('td').nth(3).innerText(), '2');
  assert.match(await first.locator('td').nth(4).innerText(), /shipser/);
  assert.equal(await received(printer, 1), 1);
  const printed = printer.jobs[0].toString('latin1');
  assert.match(printed, /Fjord Traders/);
  assert.match(printed, /Bergen NO/);
  const serialAfter = fs.readFileSync(path.join(set, 'shipser.srl'), 'latin1');
  assert.notEqual(serialAfter, serialBefore);

  const thumb = first.locator('.thumb img').first();
  await thumb.waitFor();
  await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await thumb.elementHandle());
  const formPicture = page.locator('#print-pictures img').first();
  await page.waitForFunction((img) => img.complete && img.naturalWidth > 200, await formPicture.elementHandle());
  // The thumbnail opens the picture full size, and Escape closes it.
  await first.locator('.thumb').first().focus();
  await page.keyboard.press('Enter');
  const full = page.locator('#picture-full');
  await full.waitFor({ state: 'visible' });
  assert.ok(await full.evaluate((img) => img.naturalWidth > 400));
  await page.keyboard.press('Escape');
  await full.waitFor({ state: 'hidden' });

  // Reprint: the same bytes again, no serial number taken, the record says so.
  await page.getByRole('button', { name: 'Reprint job 1' }).click();
  const second = jobRow(page, 2);
  await second.locator('.state', { hasText: /^done$/ }).waitFor({ timeout: 20000 });
  assert.match(await second.locator('th').innerText(), /reprint of job 1/);
  assert.equal(await received(printer, 2), 2);
  assert.ok(printer.jobs[1].equals(printer.jobs[0]), 'the reprint sent other bytes');
  assert.equal(fs.readFileSync(path.join(set, 'shipser.srl'), 'latin1'), serialAfter);
  const reprint = (await api(base, '/jobs/2')).body;
  assert.equal(reprint['reprint of'], 1);
  assert.deepEqual(reprint.serials, []);
  assert.equal(reprint.labels, 2);

  // A job that fails shows its message.
  await page.getByLabel('Quantity').fill('9');
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  const third = jobRow(page, 3);
  await third.locator('.state', { hasText: /^failed$/ }).waitFor({ timeout: 20000 });
  const failed = (await api(base, '/jobs/3')).body;
  assert.ok(failed.messages.length > 0);
  const shown = await third.locator('.messages').innerText();
  assert.ok(shown.includes(failed.messages[0]), 'the row shows ' + shown);
  assert.match(shown, /Max Labels/);
  assert.equal(await third.getByRole('button', { name: /Reprint/ }).count(), 0);

  // A queued job is cancelled after one confirmation: the first job for a printer
  // that does not answer waits for it, the second waits in the queue.
  await page.getByLabel('Printer', { exact: true }).selectOption('gone');
  await page.getByLabel('Quantity').fill('1');
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  await jobRow(page, 4).locator('.state', { hasText: 'waiting for printer' }).waitFor({ timeout: 20000 });
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  await jobRow(page, 5).locator('.state', { hasText: /^queued$/ }).waitFor({ timeout: 20000 });
  const confirmations = [];
  page.once('dialog', (d) => { confirmations.push(d.message()); d.accept(); });
  await page.getByRole('button', { name: 'Cancel job 5' }).click();
  await jobRow(page, 5).locator('.state', { hasText: /^cancelled$/ }).waitFor();
  assert.deepEqual(confirmations, ['Cancel job 5?']);
  assert.equal((await api(base, '/jobs/5')).body.state, 'cancelled');
  // The printer that gave up shows its last error.
  await jobRow(page, 4).locator('.state', { hasText: /^failed$/ }).waitFor({ timeout: 20000 });
  await page.locator('#printers tr', { hasText: 'gone' }).locator('.error', { hasText: 'Printer Not Ready' }).waitFor();
  await page.getByLabel('Printer', { exact: true }).selectOption('shelf');

  // A value the label cannot take is reported at its field.
  await page.getByLabel('Quantity').fill('1');
  await shipTo.fill('Ωmega Freight');
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  await page.locator('#field-ShipTo-error', { hasText: 'U+03A9' }).waitFor();
  assert.equal(await shipTo.getAttribute('aria-invalid'), 'true');

  // A file dropped into the watched folder shows as a job that names the file.
  fs.writeFileSync(path.join(watched, 'dock.cmd'), 'LABELNAME = ship\r\nShipTo = "Dock Four"\r\nCity = "Oslo NO"\r\nLABELQUANTITY = 1\r\n');
  const dropped = page.locator('#jobs tr', { hasText: 'file ' + watched + '/dock.cmd' });
  await dropped.locator('.state', { hasText: /^done$/ }).waitFor({ timeout: 20000 });

  // Keyboard: the log of a job opens from its link.
  await first.getByRole('link', { name: 'log' }).focus();
  await page.keyboard.press('Enter');
  await page.locator('#log-text', { hasText: 'ended' }).waitFor();
  await page.keyboard.press('Escape');

  if (screenshotDir) {
    await shipTo.fill('Fjord Traders');
    await page.locator('#field-ShipTo-error').evaluate((p) => { p.textContent = ''; });
    await shipTo.evaluate((i) => i.removeAttribute('aria-invalid'));
    await page.screenshot({ path: path.join(screenshotDir, 'web-console-desktop.png'), fullPage: true });
  }

  // 360 px wide: everything but the tables' own scrolling fits.
  const narrow = await watchedPage(browser, base, { width: 360, height: 740 });
  cleanups.push(async () => narrow.context.close());
  await narrow.page.goto(base + '/');
  await jobRow(narrow.page, 1).waitFor();
  await narrow.page.getByLabel('Label', { exact: true }).selectOption('ship');
  assert.ok(await narrow.page.evaluate(() => document.documentElement.scrollWidth <= 360), 'the page is wider than 360 px');
  if (screenshotDir) {
    await narrow.page.getByLabel('Ship to:').fill('Fjord Traders');
    await narrow.page.getByLabel('City:').fill('Bergen NO');
    await narrow.page.screenshot({ path: path.join(screenshotDir, 'web-console-360px.png'), fullPage: true });
  }
  assert.deepEqual(problems, []);
  assert.deepEqual(narrow.problems, []);
  // The browser notes the refused required field, and nothing else.
  assert.equal(refusals.length, 1);
}

async function tokenRun(browser, cleanups) {
  const printer = await startPrinter();
  cleanups.push(async () => printer.server.close());
  const { root, set } = labelSet('token', ['Printer shelf = socket://127.0.0.1:' + printer.port, 'Server Token File = tokens']);
  cleanups.push(async () => fs.rmSync(root, { recursive: true, force: true }));
  fs.writeFileSync(path.join(set, 'tokens'), 'packing-station-7\n', { mode: 0o600 });
  const server = await startServer(set);
  cleanups.push(async () => stopServer(server));
  const { base } = server;
  const { context, page, problems, allowed, refusals } = await watchedPage(browser, base, { width: 1024, height: 800 });
  cleanups.push(async () => context.close());
  Object.assign(diagnostics, { base, page, server, problems });
  allowed.add('401 /labels');

  // Without the token the server refuses, and the page asks for it.
  assert.equal((await api(base, '/labels')).status, 401);
  await page.goto(base + '/');
  const tokenInput = page.getByLabel('Token');
  await tokenInput.waitFor();
  assert.ok(await page.locator('#console').isHidden());

  // A wrong token is refused and asked for again; the right one, with Enter, works.
  await tokenInput.fill('guess');
  await tokenInput.press('Enter');
  await page.locator('#token-error', { hasText: 'did not take' }).waitFor();
  await tokenInput.fill('packing-station-7');
  await tokenInput.press('Enter');
  const label = page.getByLabel('Label', { exact: true });
  await label.locator('option[value="ship"]').waitFor({ state: 'attached' });
  assert.equal(await page.evaluate(() => sessionStorage.getItem('quillbox-token')), 'packing-station-7');
  assert.equal(await page.evaluate(() => document.cookie), '');

  await label.selectOption('ship');
  await page.getByLabel('Ship to:').fill('Token Test');
  await page.getByLabel('City:').fill('Turku FI');
  await page.getByLabel('Quantity').fill('1');
  await page.getByLabel('Printer', { exact: true }).selectOption('shelf');
  await page.getByRole('button', { name: 'Print', exact: true }).click();
  const row = jobRow(page, 1);
  await row.locator('.state', { hasText: /^done$/ }).waitFor({ timeout: 20000 });
  const thumb = row.locator('.thumb img').first();
  await thumb.waitFor();
  await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await thumb.elementHandle());
  assert.equal(await received(printer, 1), 1);
  assert.match(printer.jobs[0].toString('latin1'), /Token Test/);

  // A reload keeps the token for the session.
  await page.reload();
  await jobRow(page, 1).waitFor();
  assert.ok(await page.locator('#token-form').isHidden());
  assert.deepEqual(problems, []);
  // The browser notes the two refusals (no token, the wrong one), and nothing else.
  assert.equal(refusals.length, 2);
}

main().catch((e) => { console.error(e); process.exit(1); });
