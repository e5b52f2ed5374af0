// Drives the terminal's Ember+ provider with emberplus-connection, a
// consumer nobody here wrote: it browses the tree (getDirectory on the root,
// then the library's own expand, which asks in the qualified form), reads
// the 256 target and 256 source labels, connects target 5 to source 10 and
// sees the answer pending, then the tally once the frame reported it, and
// waits for the operator's take the calling script makes at the terminal.
//
//   node emberplus_connection_check.js PORT DEFAULT_LABELS READY_FILE
//
// Prints one line per check; exits 0 when every check held. READY_FILE is
// made once the connection is asked for; then it waits for the tally of
// target 2 from source 24 (the operator's take).
"use strict";
const fs = require("fs");
const { EmberClient } = require("emberplus-connection");
const { labelsOf, checker, within, until } = require("./check_lib");

const [portText, labelsFile, readyFile] = process.argv.slice(2);
// The labels as the provider shows them: trailing blanks trimmed.
const label = labelsOf(labelsFile);
const check = checker("emberplus-connection", () => process.exit(1));

async function main() {
  const client = new EmberClient("127.0.0.1", Number(portText));
  client.on("error", (e) => check("no connection error", false, e.message));
  // Every connection the provider reports, as the library decodes it.
  const seen = [];
  client._client.on("emberTree", (root) => {
    for (const element of Object.values(root.value ?? {}))
      if (element.path === "1.2" && element.contents?.connections)
        for (const c of Object.values(element.contents.connections)) seen.push(c);
  });
  // Where it was first reported from `from` on, or -1.
  const reported_at = (target, source, disposition, from = 0) =>
    seen.findIndex((c, k) => k >= from && c.target === target && c.sources?.length === 1 && c.sources[0] === source &&
                             (c.disposition ?? "TALLY") === disposition);
  const reported = (target, source, disposition) => reported_at(target, source, disposition) >= 0;

  await within(5000, client.connect(), "connection");
  await within(5000, (await client.getDirectory(client.tree)).response, "root directory");
  const root = client.tree[1];
  check("root node tmrterm", root?.contents.identifier === "tmrterm", root?.contents.identifier);
  check("described with the host", /^tmrterm on ./.test(root?.contents.description ?? ""), root?.contents.description);

  await within(30000, client.expand(root), "expanded tree");
  const identity = root.children?.[1];
  check("node identity", identity?.contents.identifier === "identity", identity?.contents.identifier);
  const product = identity?.children?.[1]?.contents;
  check("product", product?.identifier === "product" && product?.value === "tmrterm", JSON.stringify(product?.value));
  check("version", typeof identity?.children?.[2]?.contents.value === "string", identity?.children?.[2]?.contents.value);
  const link = identity?.children?.[3]?.contents;
  check("link up, a boolean", link?.identifier === "link" && link?.value === true, JSON.stringify(link?.value));

  const matrix = root.children?.[2];
  const m = matrix?.contents;
  check("matrix router", m?.type === "MATRIX" && m?.identifier === "router", m?.identifier);
  check("256 targets and 256 sources", m?.targetCount === 256 && m?.sourceCount === 256, `${m?.targetCount} ${m?.sourceCount}`);
  check("its labels at 1.2.1", m?.labels?.[0]?.basePath === "1.2.1", JSON.stringify(m?.labels));
  const labelsNode = matrix?.children?.[1];
  for (const [number, side, name] of [[1, 1, "target"], [2, 0, "source"]]) {
    const node = labelsNode?.children?.[number];
    const parameters = Object.values(node?.children ?? {});
    check(`256 ${name} labels`, parameters.length === 256, parameters.length);
    const wrong = parameters.filter((p) => p.contents.value !== label(side, p.number));
    check(`every ${name} label as the terminal has it`, wrong.length === 0,
          wrong.slice(0, 3).map((p) => `${p.number}=${JSON.stringify(p.contents.value)}`).join(" "));
  }

  const request = await client.matrixConnect(matrix, 5, [10]);
  await within(5000, request.response, "answer to the connection");
  // Its own answer, then the frame's report (the other consumer's take of the
  // same crosspoint may be reported in between).
  await until("the answer pending", () => reported(5, 10, "PENDING"));
  check("the connection is answered pending", true);
  await until("tally of target 5", () => reported_at(5, 10, "TALLY", reported_at(5, 10, "PENDING")) >= 0);
  check("the tally comes once the frame reported the take", true);
  fs.writeFileSync(readyFile, "");

  await until("the operator's take", () => reported(2, 24, "TALLY"), 30000);
  check("the operator's take is seen", true);
  await client.disconnect();
  client.discard();
  process.exit(0);
}

main().catch((e) => check("no error", false, e.message));
