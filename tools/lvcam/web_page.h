// The web view's one page: the live picture (MJPEG over HTTP), the
// histograms, every control with its range, and a still button, all driven
// by the JSON API beside it. No script or style comes from elsewhere.
#pragma once

namespace lvcam {

// Serves the browser a page that talks to its server only through relative paths. refresh runs at
// load and every 500 ms: the first api/state answer makes build create one row per control, and
// later answers only go through render. render skips the row that holds the focus, so polling
// cannot overwrite a value the user is changing. setControl posts the name and value, then shows
// the control as the server answered it; on an error it refreshes the rows. drawHistograms takes
// its peak from bins 1 to 254, at least 1, so the end bins are clipped instead of flattening the
// curves.
inline constexpr char kWebPage[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>lvcam: Lumenvista HD</title>
<style>
  body { font: 14px system-ui, sans-serif; margin: 0; background: #181818; color: #ddd; }
  header { padding: 8px 16px; background: #222; display: flex; gap: 16px; align-items: baseline; }
  header h1 { font-size: 16px; margin: 0; }
  main { display: flex; flex-wrap: wrap; gap: 16px; padding: 16px; }
  #picture { flex: 1 1 640px; min-width: 320px; }
  #live { width: 100%; background: #000; display: block; }
  #side { flex: 0 1 360px; }
  canvas { width: 100%; background: #282828; }
  table { border-collapse: collapse; width: 100%; }
  td { padding: 3px 4px; vertical-align: middle; }
  td.name { white-space: nowrap; }
  td.value { width: 5.5em; white-space: nowrap; text-align: right; font-variant-numeric: tabular-nums; }
  input[type=range] { width: 100%; }
  button { font: inherit; padding: 4px 12px; }
  #message { min-height: 1.4em; color: #fc6; }
  #message.ok { color: #8c8; }
  .muted { color: #999; }
</style>
</head>
<body>
<header><h1>Lumenvista HD</h1><span id="stats" class="muted">waiting for the camera</span></header>
<main>
  <section id="picture">
    <img id="live" src="stream.mjpg" alt="the camera's live picture">
    <p><button id="still">Save a still</button> <span id="message"></span></p>
  </section>
  <section id="side">
    <canvas id="histogram" width="512" height="160" aria-label="histograms"></canvas>
    <p class="muted"><label><input type="checkbox" id="log"> logarithmic counts</label>
      &nbsp; grey all channels, blue, green, red</p>
    <table id="controls"></table>
  </section>
</main>
<script>
"use strict";
const message = document.getElementById("message");
function say(text, ok) { message.textContent = text; message.className = ok ? "ok" : ""; }

async function post(path, body) {
  const response = await fetch(path, { method: "POST",
    headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  const answer = await response.json().catch(() => ({ error: response.statusText }));
  if (!response.ok) throw new Error(answer.error || response.statusText);
  return answer;
}

async function setControl(name, value) {
  try {
    const answer = await post("api/control", { name: name, value: value });
    say(answer.control.label + " set to " + show(answer.control), true);
    render(name, answer.control);
  } catch (e) { say(e.message, false); refresh(); }
}

function show(c) {
  if (c.type === "boolean") return c.value ? "on" : "off";
  if (c.type === "flags") return c.value.length ? c.value.join(", ") : "none";
  if (c.value === null) return "-";
  return String(c.value) + (c.unit ? " " + c.unit : "");
}

const rows = {};
function build(controls) {
  const table = document.getElementById("controls");
  for (const [name, c] of Object.entries(controls)) {
    const tr = document.createElement("tr");
    const label = document.createElement("td");
    label.className = "name";
    label.textContent = c.label;
    label.title = name;  // the name lvcam get, lvcam set and the API know it by
    const cell = document.createElement("td");
    const value = document.createElement("td");
    value.className = "value";
    let input;
    if (c.type === "boolean") {
      input = document.createElement("input");
      input.type = "checkbox";
      input.addEventListener("change", () => setControl(name, input.checked));
    } else if (c.type === "flags") {
      // One checkbox an option; the value is the list of those ticked.
      input = document.createElement("span");
      input.boxes = c.options.map(o => {
        const box = document.createElement("input");
        box.type = "checkbox";
        box.value = o;
        box.addEventListener("change", () =>
          setControl(name, input.boxes.filter(b => b.checked).map(b => b.value)));
        const tag = document.createElement("label");
        tag.append(box, " " + o + " ");
        input.appendChild(tag);
        return box;
      });
    } else if (c.type === "menu") {
      input = document.createElement("select");
      for (const o of c.options) input.add(new Option(o, o));
      input.addEventListener("change", () => setControl(name, input.value));
    } else {
      input = document.createElement("input");
      input.type = "range";
      if (c.min !== null) { input.min = c.min; input.max = c.max; input.step = c.step; }
      input.title = c.min + " .. " + c.max + (c.unit ? " " + c.unit : "") + ", default " + c.default;
      input.addEventListener("input", () => { value.textContent = input.value; });
      input.addEventListener("change", () =>
        setControl(name, c.type === "integer" ? parseInt(input.value, 10) : parseFloat(input.value)));
    }
    input.dataset.control = name;
    cell.appendChild(input);
    tr.append(label, cell, value);
    table.appendChild(tr);
    rows[name] = { input: input, value: value };
    render(name, c);
  }
}

function render(name, c) {
  const row = rows[name];
  if (!row || row.input.contains(document.activeElement)) return;
  if (c.type === "boolean") row.input.checked = !!c.value;
  else if (c.type === "flags") for (const b of row.input.boxes) b.checked = c.value.includes(b.value);
  else if (c.value !== null) row.input.value = c.value;
  row.value.textContent = c.type === "menu" || c.type === "flags" ? "" : show(c);
}

function drawHistograms(h) {
  const canvas = document.getElementById("histogram");
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!h) return;
  const log = document.getElementById("log").checked;
  const lists = [["combined", "#ccc"], ["blue", "#4a7bff"], ["green", "#3c3"], ["red", "#f44"]];
  let peak = 1;
  for (const [key] of lists) for (let i = 1; i < 255; ++i) peak = Math.max(peak, h[key][i]);
  const scale = v => (log ? Math.log1p(v) / Math.log1p(peak) : v / peak);
  for (const [key, colour] of lists) {
    g.strokeStyle = colour;
    g.beginPath();
    for (let i = 0; i < 256; ++i) {
      const y = canvas.height - Math.min(1, scale(h[key][i])) * (canvas.height - 4);
      if (i === 0) g.moveTo(0, y); else g.lineTo(i * 2, y);
    }
    g.stroke();
  }
}

let built = false;
async function refresh() {
  try {
    const response = await fetch("api/state");
    const state = await response.json();
    if (!built) { build(state.controls); built = true; }
    else for (const [name, c] of Object.entries(state.controls)) render(name, c);
    const s = state.stream;
    document.getElementById("stats").textContent = s.frames + " frames, " + s.fps.toFixed(1) +
      " fps, " + s.dropped + " dropped, " + (s.format || "-") + " " + s.width + "x" + s.height;
    drawHistograms(state.histograms);
  } catch (e) { document.getElementById("stats").textContent = "no answer from lvcam"; }
}

document.getElementById("still").addEventListener("click", async () => {
  try { const a = await post("api/still", {}); say("saved " + a.files.join(", "), true); }
  catch (e) { say(e.message, false); }
});
document.getElementById("log").addEventListener("change", refresh);
refresh();
setInterval(refresh, 500);
</script>
</body>
</html>
)html";

}  // namespace lvcam
