// ACK latency of a running tmrterm's SW-P-08 server, seen from 16 clients
// in another process: each round every client sends one interrogate at
// once, and the time from its write to its DLE ACK is noted.
//
//   node swp08_ack_latency.js HOST PORT [ROUNDS]
"use strict";
const net = require("net");

const [host, portText, roundsText] = process.argv.slice(2);
const port = Number(portText);
const rounds = Number(roundsText || 200);
const CLIENTS = 16;
// Interrogate destination 5 of matrix 0, level 0.
const interrogate = Buffer.from([0x10, 0x02, 0x01, 0x00, 0x00, 0x05, 0x04, 0xf6, 0x10, 0x03]);

function open() {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host, port }, () => resolve(socket));
    socket.setNoDelay(true);
    socket.on("error", reject);
  });
}

async function main() {
  const sockets = [];
  for (let k = 0; k < CLIENTS; k++) sockets.push(await open());
  const samples = [];
  for (let r = 0; r < rounds; r++) {
    await Promise.all(
      sockets.map(
        (socket) =>
          new Promise((resolve) => {
            let seen = Buffer.alloc(0);
            let acked = false;
            const sent = process.hrtime.bigint();
            const onData = (data) => {
              seen = Buffer.concat([seen, data]);
              if (!acked && seen.length >= 2 && seen[0] === 0x10 && seen[1] === 0x06) {
                acked = true;
                samples.push(Number(process.hrtime.bigint() - sent) / 1000);
              }
              // The tally follows the ACK: the round ends once it is in.
              if (acked && seen.length >= 2 + 11 && seen.subarray(-2).equals(Buffer.from([0x10, 0x03]))) {
                socket.off("data", onData);
                resolve();
              }
            };
            socket.on("data", onData);
            socket.write(interrogate);
          })
      )
    );
  }
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(samples.length * q))];
  console.log(
    `ACK latency, ${CLIENTS} clients, ${samples.length} frames: median ${at(0.5).toFixed(0)} us, ` +
      `p99 ${at(0.99).toFixed(0)} us, max ${samples[samples.length - 1].toFixed(0)} us`
  );
  for (const s of sockets) s.destroy();
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
