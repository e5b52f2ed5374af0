// The routing page: the frame's routes, link and locks as tmrterm's event
// stream reports them, and takes when tmrterm allows them. Every text from
// the frame reaches the page through textContent, never as markup.
"use strict";

(function () {
  const GROUP = 16;
  const RECONNECT_MS = 2000;

  const state = {
    outputs: [],   // by output number - 1: {output, label, input, input_label, state, lock}
    inputs: [],    // by input number - 1: label
    takes: false,  // takes from the page allowed
    link: false,
    rows: [],      // the row element of each output
    groups: [],    // {element, first}
    choosing: null // the chooser's output number, or null
  };

  const $ = (id) => document.getElementById(id);
  const outputsBox = $("outputs");
  const filterBox = $("filter");

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // ---- The page's own connection -------------------------------------------

  let source = null;
  let reconnectTimer = null;

  function showConnected(connected) {
    $("offline").hidden = connected;
    outputsBox.classList.toggle("stale", !connected);
    if (!connected) {
      // What the link does now is not known here until the stream is back.
      $("link").textContent = "LINK ?";
      $("link").className = "badge";
      $("link-down").hidden = true;
    }
  }

  function connect() {
    if (source) source.close();
    source = new EventSource("/events");
    source.addEventListener("snapshot", (e) => snapshot(JSON.parse(e.data)));
    source.addEventListener("route", (e) => outputsChanged(JSON.parse(e.data)));
    source.addEventListener("take", (e) => outputsChanged(JSON.parse(e.data)));
    source.addEventListener("lock", (e) => outputsChanged(JSON.parse(e.data)));
    source.addEventListener("labels", (e) => labelsChanged(JSON.parse(e.data)));
    source.addEventListener("link", (e) => showLink(JSON.parse(e.data).link));
    source.onerror = () => {
      showConnected(false);
      // The browser retries by itself while the stream stays open; a stream
      // it has given up (the server answered with an error) is opened again here.
      if (source.readyState === EventSource.CLOSED && !reconnectTimer) {
        reconnectTimer = setTimeout(() => {
          reconnectTimer = null;
          connect();
        }, RECONNECT_MS);
      }
    };
  }

  // ---- What the stream says -------------------------------------------------

  function snapshot(data) {
    state.takes = !!data.status.takes;
    state.inputs = data.inputs.map((i) => i.label);
    state.outputs = data.outputs;
    buildRows();
    showLink(data.status.link);
    showMode();
    showConnected(true);
    if (state.choosing !== null) refreshChooser();
  }

  function outputsChanged(data) {
    for (const o of data.outputs) {
      state.outputs[o.output - 1] = o;
      drawRow(o.output - 1);
      if (state.choosing === o.output) chooserOutputChanged(o);
    }
    applyFilter();
  }

  function labelsChanged(data) {
    if (data.inputs) {
      for (const i of data.inputs) state.inputs[i.input - 1] = i.label;
      state.outputs.forEach((o, k) => {
        const label = state.inputs[o.input - 1];
        if (label !== o.input_label) {
          o.input_label = label;
          drawRow(k);
        }
      });
      if (state.choosing !== null) refreshChooser();
    }
    if (data.outputs) outputsChanged(data);
    applyFilter();
  }

  function showLink(up) {
    state.link = !!up;
    const badge = $("link");
    badge.textContent = state.link ? "LINK YES" : "LINK NO";
    badge.className = "badge " + (state.link ? "up" : "down");
    $("link-down").hidden = state.link;
  }

  function showMode() {
    const mode = $("mode");
    mode.textContent = state.takes ? "TAKES ON" : "READ-ONLY";
    mode.className = "badge " + (state.takes ? "takes" : "readonly");
    mode.title = state.takes ? "Choose an output to make a take" : "tmrterm was started without --web-takes";
  }

  // ---- The outputs ----------------------------------------------------------

  function buildRows() {
    outputsBox.replaceChildren();
    state.rows = [];
    state.groups = [];
    for (let first = 0; first < state.outputs.length; first += GROUP) {
      const last = Math.min(first + GROUP, state.outputs.length);
      const group = element("section", "group");
      group.appendChild(element("h2", null, "Outputs " + (first + 1) + "\u2013" + last));
      const list = element("ol");
      for (let k = first; k < last; ++k) {
        const row = element("li", "row");
        row.dataset.output = String(k + 1);
        row.append(element("span", "num"), element("span", "label"), element("span", "arrow", "\u2190"),
          element("span", "src"), element("span", "srclabel"), element("span", "marks"));
        if (state.takes) {
          row.classList.add("takeable");
          row.tabIndex = 0;
          row.addEventListener("click", () => openChooser(k + 1));
          row.addEventListener("keydown", (e) => {
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              openChooser(k + 1);
            }
          });
        }
        list.appendChild(row);
        state.rows.push(row);
      }
      group.appendChild(list);
      outputsBox.appendChild(group);
      state.groups.push(group);
    }
    state.outputs.forEach((_, k) => drawRow(k));
    applyFilter();
  }

  function stateText(s) {
    return s === "pending" ? "PENDING" : s === "unconfirmed" ? "NOT CONFIRMED" : "";
  }

  function drawRow(k) {
    const o = state.outputs[k];
    const row = state.rows[k];
    if (!o || !row) return;
    const cells = row.children;
    cells[0].textContent = String(o.output);
    cells[1].textContent = o.label;
    cells[3].textContent = String(o.input);
    cells[4].textContent = o.input_label;
    const marks = cells[5];
    marks.replaceChildren();
    const text = stateText(o.state);
    if (text) marks.appendChild(element("span", "mark " + o.state, text));
    if (o.lock) marks.appendChild(element("span", "mark lock", "LOCKED " + o.lock.address + " (" + o.lock.protocol + ")"));
    row.classList.toggle("pending", o.state === "pending");
    row.classList.toggle("unconfirmed", o.state === "unconfirmed");
  }

  function matches(text, words) {
    const t = text.toLowerCase();
    return words.every((w) => t.includes(w));
  }

  function applyFilter() {
    const words = filterBox.value.trim().toLowerCase().split(/\s+/).filter((w) => w);
    state.groups.forEach((group, g) => {
      let shown = 0;
      for (let k = g * GROUP; k < Math.min((g + 1) * GROUP, state.outputs.length); ++k) {
        const o = state.outputs[k];
        const hit = !words.length || matches(o.output + " " + o.label + " " + o.input + " " + o.input_label, words);
        state.rows[k].hidden = !hit;
        if (hit) ++shown;
      }
      group.hidden = shown === 0;
    });
  }

  // ---- Takes ----------------------------------------------------------------

  let chosenInput = null;
  let inhibited = new Set();
  let waitingFor = null;  // the input of the take this page asked for

  function openChooser(output) {
    if (!state.takes) return;
    state.choosing = output;
    chosenInput = null;
    waitingFor = null;
    inhibited = new Set();
    $("source-search").value = "";
    setAnswer("", "");
    $("chooser").hidden = false;
    refreshChooser();
    $("source-search").focus();
    fetch("/api/inhibits?output=" + output, { headers: { Accept: "application/json" } })
      .then((r) => (r.ok ? r.json() : null))
      .then((data) => {
        if (!data || state.choosing !== output) return;
        inhibited = new Set(data.inhibited);
        refreshChooser();
      })
      .catch(() => {});
  }

  function closeChooser() {
    state.choosing = null;
    $("chooser").hidden = true;
  }

  function refreshChooser() {
    const output = state.choosing;
    const o = state.outputs[output - 1];
    if (!o) return;
    $("chooser-title").textContent = "Take to output " + o.output + " " + o.label;
    $("chooser-now").textContent = "Now: " + o.input + " " + o.input_label;
    const words = $("source-search").value.trim().toLowerCase().split(/\s+/).filter((w) => w);
    const list = $("sources");
    list.replaceChildren();
    state.inputs.forEach((label, k) => {
      const input = k + 1;
      if (words.length && !matches(input + " " + label, words)) return;
      const item = element("li");
      item.dataset.input = String(input);
      item.append(element("span", "src", String(input)), element("span", "srclabel", label));
      if (input === o.input) item.classList.add("current");
      if (inhibited.has(input)) {
        item.classList.add("inhibited");
        item.appendChild(element("span", "mark unconfirmed", "INHIBITED"));
      } else {
        item.addEventListener("click", () => choose(input));
      }
      if (input === chosenInput) item.classList.add("chosen");
      list.appendChild(item);
    });
    showChoice();
  }

  function choose(input) {
    chosenInput = input;
    setAnswer("", "");
    for (const item of $("sources").children) item.classList.toggle("chosen", item.dataset.input === String(input));
    showChoice();
  }

  function showChoice() {
    const o = state.outputs[state.choosing - 1];
    const take = $("take");
    if (chosenInput === null || !o) {
      $("chooser-choice").textContent = "Choose a source";
      take.disabled = true;
      return;
    }
    $("chooser-choice").textContent =
      "Route " + chosenInput + " " + state.inputs[chosenInput - 1] + " to " + o.output + " " + o.label + "?";
    take.disabled = inhibited.has(chosenInput);
  }

  function setAnswer(text, kind) {
    const answer = $("chooser-answer");
    answer.textContent = text;
    answer.className = "answer" + (kind ? " " + kind : "");
  }

  function takeChosen() {
    const output = state.choosing;
    const input = chosenInput;
    if (output === null || input === null) return;
    $("take").disabled = true;
    setAnswer("Sending\u2026", "pending");
    fetch("/api/take", {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify({ output: output, input: input })
    })
      .then((r) => r.json().then((body) => ({ status: r.status, body: body }), () => ({ status: r.status, body: {} })))
      .then(({ status, body }) => {
        if (state.choosing !== output) return;
        if (status === 202) {
          waitingFor = input;
          const o = state.outputs[output - 1];
          if (o && o.state !== "unconfirmed" && o.input === input && o.state !== "pending")
            setAnswer("Routed: " + input + " " + state.inputs[input - 1], "done");
          else setAnswer("PENDING: waiting for the frame's report", "pending");
        } else {
          setAnswer("Refused: " + (body.error || "status " + status), "refused");
          $("take").disabled = false;
        }
      })
      .catch(() => {
        setAnswer("Refused: tmrterm did not answer", "refused");
        $("take").disabled = false;
      });
  }

  function chooserOutputChanged(o) {
    refreshChooser();
    if (waitingFor === null) return;
    if (o.state === "unconfirmed") {
      setAnswer("NOT CONFIRMED: the frame has not reported the take", "refused");
    } else if (o.state === "confirmed") {
      setAnswer(o.input === waitingFor ? "Routed: " + o.input + " " + o.input_label
                                       : "The frame reports " + o.input + " " + o.input_label, o.input === waitingFor ? "done" : "refused");
      waitingFor = null;
    }
  }

  // ---- Start ----------------------------------------------------------------

  filterBox.addEventListener("input", applyFilter);
  $("source-search").addEventListener("input", refreshChooser);
  $("source-search").addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    const first = $("sources").querySelector("li:not(.inhibited)");
    if (first) choose(Number(first.dataset.input));
  });
  $("take").addEventListener("click", takeChosen);
  $("cancel").addEventListener("click", closeChooser);
  $("chooser").addEventListener("click", (e) => {
    if (e.target === $("chooser")) closeChooser();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && state.choosing !== null) closeChooser();
  });
  connect();
})();
