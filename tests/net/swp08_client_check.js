// Drives the terminal's router control protocol server with probel-swp-08,
// a client nobody here wrote: names, interrogate, a route and its report,
// the tally dump. The client speaks the extended commands, numbers the
// routes it makes from 1 and those it interrogates from 0, and numbers the
// destinations of a dump from 1.
//
//   node swp08_client_check.js HOST PORT DEFAULT_LABELS
//
// Prints one line per check and exits 0 when every check held.
"use strict";
const Probel = require("probel-swp-08");
const { labelsOf, checker, within } = require("./check_lib");

const [host, portText, labelsFile] = process.argv.slice(2);
const port = Number(portText);
const label = labelsOf(labelsFile, { trimStart: true });

let failures = 0;
const check = checker("", () => failures++);

async function main() {
  const probel = new Probel(host, { port, extended: true, levels: 1, sources: 256, destinations: 256 });

  const sources = await within(8000, probel.getSourceNames(), "source names");
  check("256 source names", Object.keys(sources).length === 256, Object.keys(sources).length);
  check("source 1 named as the terminal has it", sources[1] === label(0, 0), sources[1]);
  check("source 256 named as the terminal has it", sources[256] === label(0, 255), sources[256]);
  const destinations = await within(8000, probel.getDestinationNames(), "destination names");
  check("256 destination names", Object.keys(destinations).length === 256, Object.keys(destinations).length);
  check("destination 200 named as the terminal has it", destinations[200] === label(1, 199), destinations[200]);

  const before = await within(8000, probel.interrogate(5, 0, 0), "tally");
  const was = before?.[1]?.[1]?.[5];
  check("interrogate answers a source", Number.isInteger(was), JSON.stringify(before));
  const wanted = was === 9 ? 10 : 9;

  // The report of the frame, not the request, moves the client's tally.
  const reported = new Promise((resolve) => {
    probel.on("crosspoint", (tally) => {
      if (tally?.[1]?.[1]?.[5] === wanted) resolve(tally);
    });
  });
  const answer = await within(8000, probel.route(1, wanted + 1, 6), "answer to the route");
  check("the route is acknowledged", answer === true, JSON.stringify(answer));
  await within(5000, reported, "connected report of the route");
  check("the frame's report reaches the client", true);
  const after = await within(8000, probel.interrogate(5, 0, 0), "tally");
  check("interrogate answers the new route", after?.[1]?.[1]?.[5] === wanted, JSON.stringify(after));

  const dump = await within(8000, probel.getState(), "tally dump");
  check("the dump holds 256 destinations", Object.keys(dump?.[1]?.[1] ?? {}).length >= 256,
        Object.keys(dump?.[1]?.[1] ?? {}).length);
  check("the dump shows the new route", dump?.[1]?.[1]?.[6] === wanted, dump?.[1]?.[1]?.[6]);

  probel.client.destroy();
  return failures;
}

main().then(
  (n) => process.exit(n === 0 ? 0 : 1),
  (error) => {
    console.log(`FAILED: ${error.message}`);
    process.exit(1);
  });
