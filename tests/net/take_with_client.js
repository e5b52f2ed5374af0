// One take through a protocol client nobody here wrote, and what became of
// it: io-videohub's route() or probel-swp-08's route(), then the server's
// answer and, when it took the take, the frame's report of the route.
//
//   node take_with_client.js videohub PORT OUTPUT INPUT   (numbered from 0)
//   node take_with_client.js swp08 PORT OUTPUT INPUT      (numbered from 0)
//
// Prints "reported" (taken, and the frame reported it) or "refused" (NAK,
// or no acknowledgement) and exits 0; exits 1 when nothing clear came back.
"use strict";

const [protocol, portText, outputText, inputText] = process.argv.slice(2);
const port = Number(portText), output = Number(outputText), input = Number(inputText);
const done = (what) => { console.log(what); process.exit(what === "reported" || what === "refused" ? 0 : 1); };
setTimeout(() => done("nothing clear within 8 s"), 8000);

if (protocol === "videohub") {
  const Router = require("io-videohub");
  // io-videohub 2.0.0 calls a misspelt method from its data handler.
  Router.prototype.updateStateus = Router.prototype.updateStatus;
  const router = new Router({ host: "127.0.0.1", port });
  let state = {}, sent = false, acked = false;
  router.on("update", (s) => { state = s; });
  router.on("error", (e) => done("connection error: " + e.message));
  // Its parser takes one whole block per read: the stream is handed to it block by block.
  const socket = router.connection;
  const handlers = socket.listeners("data");
  socket.removeAllListeners("data");
  let pending = "";
  socket.on("data", (data) => {
    pending += data.toString("latin1");
    for (let end; (end = pending.indexOf("\n\n")) >= 0;) {
      const block = pending.slice(0, end + 2);
      pending = pending.slice(end + 2);
      for (const handler of handlers) handler(Buffer.from(block, "latin1"));
      if (sent && block === "NAK\n\n") done("refused");
      if (sent && block === "ACK\n\n") acked = true;
      if (!sent && state.end_prelude !== undefined) {
        sent = true;
        router.route(output, input);
      }
      if (acked && (state.video_output_routing || [])[output] === String(input)) done("reported");
    }
  });
} else if (protocol === "swp08") {
  const Probel = require("probel-swp-08");
  const probel = new Probel("127.0.0.1", { port, extended: true, levels: 1, sources: 256, destinations: 256 });
  probel.on("crosspoint", (tally) => {
    if (tally?.[1]?.[1]?.[output] === input) done("reported");
  });
  // The client numbers the routes it makes from 1.
  probel.route(1, input + 1, output + 1).then(
    (answer) => { if (answer !== true) done("refused"); },
    () => done("refused"));
} else {
  done("unknown protocol " + protocol);
}
