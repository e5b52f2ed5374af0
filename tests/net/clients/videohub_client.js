// Drives the terminal's Videohub server with io-videohub, a client nobody
// here wrote: its router object keeps the state the server reports, and its
// route() sends the requests.
//
// usage: node videohub_client.js PORT READY-FILE DONE-FILE
// Prints one line per check; exits 0 when all hold. After the checks it
// stays connected until DONE-FILE appears, so the caller can look at the
// terminal's screen meanwhile.
'use strict';

const fs = require('fs');
const Router = require('io-videohub');

const [port, readyFile, doneFile] = process.argv.slice(2);
const deadline = Date.now() + 30000;

// io-videohub 2.0.0 calls a misspelt method from its data handler; the
// method it means is its own updateStatus.
Router.prototype.updateStateus = Router.prototype.updateStatus;

const router = new Router({ host: '127.0.0.1', port: port });
let state = {};
router.on('update', (s) => { state = s; });
router.on('error', (e) => { console.log('connection error: ' + e.message); process.exit(1); });

// Its parser takes one whole block per read, as a Videohub's TCP segments
// usually arrive: the stream is handed to it block by block.
const socket = router.connection;
const handlers = socket.listeners('data');
socket.removeAllListeners('data');
let pending = '';
let acks = 0, naks = 0;
socket.on('data', (data) => {
  pending += data.toString('latin1');
  for (let end; (end = pending.indexOf('\n\n')) >= 0;) {
    const block = pending.slice(0, end + 2);
    pending = pending.slice(end + 2);
    if (block === 'ACK\n\n') ++acks;
    if (block === 'NAK\n\n') ++naks;
    for (const handler of handlers) handler(Buffer.from(block, 'latin1'));
  }
});

function check(what, ok) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) process.exit(1);
}

function until(what, condition) {
  return new Promise((resolve) => {
    const poll = () => {
      if (condition()) return resolve();
      if (Date.now() > deadline) { check(what, false); }
      setTimeout(poll, 20);
    };
    poll();
  });
}

(async () => {
  await until('the dump arrives', () => state.end_prelude !== undefined);
  const device = state.videohub_device || {};
  check('the device has 256 inputs and 256 outputs', device['Video inputs'] === '256' && device['Video outputs'] === '256');
  check('the frame is present', device['Device present'] === 'true');
  check('256 input labels', (state.input_labels || []).length === 256);
  check('256 output labels', (state.output_labels || []).length === 256);
  check('256 routes', (state.video_output_routing || []).length === 256);
  check('256 unlocked outputs', (state.video_output_locks || []).filter((l) => l === 'U').length === 256);
  check('take mode off', (state.configuration || {})['Take Mode'] === 'false');

  const input = state.video_output_routing[7] === '2' ? 3 : 2;
  check('route() is sent', router.route(7, input));
  await until('the route is acknowledged', () => acks >= 1);
  await until('the frame reports the route', () => state.video_output_routing[7] === String(input));
  check('output 8 shows input ' + (input + 1), true);

  router.setInputLabel(0, 'CAMERA 1');
  await until('a label block is refused', () => naks >= 1);
  check('the label stays the frame\'s', state.input_labels[0] !== 'CAMERA 1');

  router.route(7, 300);
  await until('an input out of range is refused', () => naks >= 2);

  fs.writeFileSync(readyFile, 'ready\n');
  await until('the caller is done', () => fs.existsSync(doneFile));
  socket.end();
  process.exit(0);
})();
