// Drives the terminal's Ember+ provider with node-emberplus, a consumer
// nobody here wrote: it browses the tree with its own expand (getDirectory
// in the nested form, the labels by the matrix's basePath in the qualified
// form), reads the 256 target and 256 source labels, connects target 5 to
// source 10 and sees the answer pending, then the tally once the frame
// reported it, and waits for the operator's take the calling script makes.
//
//   node node_emberplus_check.js PORT DEFAULT_LABELS READY_FILE
//
// Prints one line per check; exits 0 when every check held.
"use strict";
const fs = require("fs");
const { EmberClient } = require("node-emberplus");
const { labelsOf, checker, within, until } = require("./check_lib");

const [portText, labelsFile, readyFile] = process.argv.slice(2);
const label = labelsOf(labelsFile);
const check = checker("node-emberplus", () => process.exit(1));

async function main() {
  const client = new EmberClient({ host: "127.0.0.1", port: Number(portText) });
  client.on("error", (e) => check("no connection error", false, e.message));
  // Every connection the provider reports, as the library decodes it
  // (disposition 0 tally, 2 pending).
  const seen = [];
  client.socket.on("emberTree", (root) => {
    for (const element of root.getChildren?.() ?? [])
      if (element.isMatrix?.() && element.getPath() === "1.2")
        for (const c of Object.values(element.connections ?? {})) seen.push(c);
  });
  // Where it was first reported from `from` on, or -1.
  const reported_at = (target, source, disposition, from = 0) =>
    seen.findIndex((c, k) => k >= from && c.target === target && c.sources?.length === 1 && c.sources[0] === source &&
                             (c.disposition ?? 0) === disposition);
  const reported = (target, source, disposition) => reported_at(target, source, disposition) >= 0;

  await within(5000, client.connectAsync(), "connection");
  await within(5000, client.getDirectoryAsync(), "root directory");
  const root = client.root.getElementByNumber(1);
  check("root node tmrterm", root?.contents?.identifier === "tmrterm", root?.contents?.identifier);
  check("described with the host", /^tmrterm on ./.test(root?.contents?.description ?? ""), root?.contents?.description);

  await within(60000, client.expandAsync(root), "expanded tree");
  const value = (path) => client.root.getElementByPath(path)?.contents?.value;
  check("product", value("1.1.1") === "tmrterm", value("1.1.1"));
  check("version", typeof value("1.1.2") === "string", value("1.1.2"));
  check("link up, a boolean", value("1.1.3") === true, value("1.1.3"));
  const matrix = client.root.getElementByPath("1.2");
  check("matrix router", matrix?.isMatrix() && matrix.contents?.identifier === "router", matrix?.contents?.identifier);
  check("256 targets and 256 sources", matrix.contents.targetCount === 256 && matrix.contents.sourceCount === 256,
        `${matrix.contents.targetCount} ${matrix.contents.sourceCount}`);
  for (const [path, side, name] of [["1.2.1.1", 1, "target"], ["1.2.1.2", 0, "source"]]) {
    const parameters = client.root.getElementByPath(path)?.getChildren() ?? [];
    check(`256 ${name} labels`, parameters.length === 256, parameters.length);
    const wrong = parameters.filter((p) => p.contents.value !== label(side, Number(p.getPath().split(".").pop())));
    check(`every ${name} label as the terminal has it`, wrong.length === 0,
          wrong.slice(0, 3).map((p) => `${p.getPath()}=${JSON.stringify(p.contents.value)}`).join(" "));
  }

  await within(5000, client.matrixConnectAsync(matrix, 5, [10]), "answer to the connection");
  // Its own answer, then the frame's report (the other consumer's take of the
  // same crosspoint may be reported in between).
  await until("the answer pending", () => reported(5, 10, 2));
  check("the connection is answered pending", true);
  await until("tally of target 5", () => reported_at(5, 10, 0, reported_at(5, 10, 2)) >= 0);
  check("the tally comes once the frame reported the take", true);
  fs.writeFileSync(readyFile, "");

  await until("the operator's take", () => reported(2, 24, 0), 30000);
  check("the operator's take is seen", true);
  await client.disconnectAsync();
  process.exit(0);
}

main().catch((e) => check("no error", false, e.message));
