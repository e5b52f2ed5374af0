// What the protocol clients' checks share: the labels of an alpha file as
// the program shows them, a check printed on one line, and waits bounded in
// time.
"use strict";
const fs = require("fs");

// label(side, n): label n (0 to 255) of side 0 (inputs) or 1 (outputs) of
// the alpha file, its trailing blanks trimmed (its leading ones too when
// `trimStart`).
function labelsOf(file, { trimStart = false } = {}) {
  const labels = fs.readFileSync(file);
  return (side, n) => {
    const text = labels.subarray((side * 256 + n) * 8, (side * 256 + n + 1) * 8).toString("latin1").trimEnd();
    return trimStart ? text.trimStart() : text;
  };
}

// check(what, ok, detail): prints "ok: CLIENT: what" or "FAILED: CLIENT:
// what (detail)" (without "CLIENT: " when the name is empty), and calls
// onFailure on a failure.
function checker(client, onFailure) {
  const prefix = client ? `${client}: ` : "";
  return (what, ok, detail) => {
    console.log(`${ok ? "ok" : "FAILED"}: ${prefix}${what}${ok ? "" : ` (${detail})`}`);
    if (!ok) onFailure();
  };
}

// The promise, or a rejection naming what did not come within ms.
const within = (ms, promise, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`no ${what} in ${ms} ms`)), ms))]);

// Resolves once condition() holds, looked at every 20 ms; rejects after ms.
const until = (what, condition, ms = 8000) =>
  within(ms, new Promise((resolve) => {
    const poll = () => (condition() ? resolve() : setTimeout(poll, 20));
    poll();
  }), what);

module.exports = { labelsOf, checker, within, until };
