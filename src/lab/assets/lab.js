// The lab's pages. Every text from the server goes into the page as text (textContent),
// never as markup: what a station publishes cannot become part of the page.
"use strict";

function el(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

function badge(text, kind) {
  return el("span", text, "badge " + kind);
}

function timeLeft(secs) {
  secs = Math.max(0, Math.floor(Number(secs) || 0));
  const h = Math.floor(secs / 3600), m = Math.floor(secs / 60) % 60, s = secs % 60;
  return h + ":" + String(m).padStart(2, "0") + ":" + String(s).padStart(2, "0");
}

function localTime(iso) {
  const t = new Date(iso);
  return isNaN(t) ? String(iso) : t.toLocaleString();
}

function onlineBadge(online) {
  if (online === true) return badge("online", "online");
  if (online === false) return badge("offline", "offline");
  return badge("?", "unknown");
}

const stateKinds = ["idle", "recovering", "running", "halted", "ended"];
function stateBadge(state) {
  return badge(state || "–", stateKinds.includes(state) ? state : "unknown");
}

function stationLink(name) {
  const a = el("a", name);
  a.href = "/stations/" + encodeURIComponent(name);
  return a;
}

function setCells(tr, cells) {
  tr.replaceChildren(...cells.map(([content, className]) => {
    const td = el("td", null, className);
    if (content instanceof Node) td.append(content); else td.textContent = content;
    return td;
  }));
}

// The connection line: live, or lost and trying again (EventSource retries by itself).
function follow(url, handlers) {
  const line = document.getElementById("connection");
  const source = new EventSource(url);
  source.onopen = () => { line.textContent = "Live"; line.className = "connection live"; };
  source.onerror = () => { line.textContent = "Connection to the lab server lost; trying again…"; line.className = "connection lost"; };
  for (const [name, handler] of Object.entries(handlers))
    source.addEventListener(name, (e) => handler(JSON.parse(e.data)));
  return source;
}

// The lab page: one row per station, updated in place as changes stream in.
function labPage() {
  const tbody = document.querySelector("#stations tbody");
  const rows = new Map();
  function show(data) {
    for (const s of data.stations) {
      let tr = rows.get(s.station);
      if (!tr) {
        tr = el("tr");
        tr.dataset.station = s.station;
        rows.set(s.station, tr);
        const names = [...rows.keys()].sort();
        const next = rows.get(names[names.indexOf(s.station) + 1]);
        tbody.insertBefore(tr, next || null);
      }
      setCells(tr, [
        [stationLink(s.station)], [onlineBadge(s.online)], [stateBadge(s.state)],
        [String(s.cycles_completed), "num"], [timeLeft(s.overall_left), "num"],
        [s.customer], [s.reference], [s.fault, "fault"],
      ]);
    }
    document.getElementById("none").hidden = rows.size > 0;
    const l = data.limits, hit = [];
    if (l.stations_refused) hit.push(l.stations_refused + " messages of stations past the limit refused");
    if (l.texts_cut) hit.push(l.texts_cut + " texts cut");
    if (l.relays_cut) hit.push(l.relays_cut + " lists of relays cut");
    if (l.reports_refused) hit.push(l.reports_refused + " reports refused");
    if (l.streams_refused) hit.push(l.streams_refused + " live pages refused");
    document.getElementById("limits").textContent = hit.length ? "Limits hit: " + hit.join("; ") + "." : "";
  }
  follow("/api/stream", { rows: show });
}

// The station page: facts, relays, the trend of the last ten minutes, the latest events.
function stationPage() {
  const name = decodeURIComponent(location.pathname.split("/").pop());
  document.getElementById("name").textContent = name;
  document.title = name + " – Kadmor 6 lab";
  document.getElementById("runs-link").href = "/runs?station=" + encodeURIComponent(name);
  let trend = [], windowMs = 600000, relays = [];

  function facts(s) {
    document.getElementById("unknown").hidden = true;
    document.getElementById("online").replaceChildren(onlineBadge(s.online));
    document.getElementById("state").replaceChildren(stateBadge(s.state));
    document.getElementById("cycles").textContent = s.cycles_completed;
    document.getElementById("left").textContent = timeLeft(s.overall_left);
    document.getElementById("customer").textContent = s.customer;
    document.getElementById("reference").textContent = s.reference;
    document.getElementById("fault").textContent = s.fault;
    relays = s.relays;
    const tbody = document.querySelector("#relays tbody");
    tbody.replaceChildren(...s.relays.map((r) => {
      const tr = el("tr");
      const known = typeof r.volts === "number";
      const inBand = known && Math.abs(r.volts - r.target) <= r.tolerance + 1e-9;
      setCells(tr, [
        [r.name], [badge(r.closed ? "closed" : "open", r.closed ? "running" : "idle")],
        [known ? r.volts.toFixed(2) + " V" : "–", "num"], [r.target.toFixed(2) + " V", "num"],
        ["± " + r.tolerance.toFixed(2) + " V", "num"],
        [r.closed && known ? badge(inBand ? "yes" : "no", inBand ? "pass" : "fail") : "–"],
      ]);
      return tr;
    }));
    document.getElementById("events").replaceChildren(...s.events.slice().reverse().map((e) => {
      const li = el("li");
      li.append(el("time", localTime(e.time)), el("span", e.text));
      return li;
    }));
  }

  function addSamples(samples) {
    for (const sample of samples) {
      if (trend.length && trend[trend.length - 1][0] === sample[0]) trend[trend.length - 1] = sample;
      else if (!trend.length || trend[trend.length - 1][0] < sample[0]) trend.push(sample);
    }
    const from = Date.now() - windowMs;
    while (trend.length && trend[0][0] < from) trend.shift();
    drawTrend();
  }

  function svg(tag, attrs, text) {
    const e = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // One strip per relay: volts against time, the tolerance band and the target.
  function drawTrend() {
    const W = 760, strip = 90, left = 56, right = 8, top = 16;
    const box = svg("svg", { class: "trend", viewBox: "0 0 " + W + " " + Math.max(1, relays.length) * (strip + top), role: "img" });
    const now = Date.now(), from = now - windowMs;
    const x = (ms) => left + (W - left - right) * (ms - from) / windowMs;
    relays.forEach((r, k) => {
      const y0 = k * (strip + top) + top;
      let lo = r.target - 2 * r.tolerance, hi = r.target + 2 * r.tolerance;
      for (const s of trend) if (typeof s[k + 1] === "number") { lo = Math.min(lo, s[k + 1]); hi = Math.max(hi, s[k + 1]); }
      if (hi - lo < 0.1) { lo -= 0.05; hi += 0.05; }
      const y = (v) => y0 + strip - strip * (v - lo) / (hi - lo);
      box.append(svg("text", { x: 0, y: y0 - 4 }, r.name));
      box.append(svg("rect", { class: "frame", x: left, y: y0, width: W - left - right, height: strip }));
      box.append(svg("rect", { class: "tolerance", x: left, y: y(r.target + r.tolerance), width: W - left - right,
                               height: Math.max(0, y(r.target - r.tolerance) - y(r.target + r.tolerance)) }));
      box.append(svg("line", { class: "target", x1: left, x2: W - right, y1: y(r.target), y2: y(r.target) }));
      box.append(svg("text", { x: 2, y: y0 + 10 }, hi.toFixed(2) + " V"));
      box.append(svg("text", { x: 2, y: y0 + strip }, lo.toFixed(2) + " V"));
      let points = [];
      const flush = () => { if (points.length) box.append(svg("polyline", { class: "volts", points: points.join(" ") })); points = []; };
      for (const s of trend) {
        if (typeof s[k + 1] === "number") points.push(x(s[0]).toFixed(1) + "," + y(s[k + 1]).toFixed(1));
        else flush();
      }
      flush();
    });
    document.getElementById("trend").replaceChildren(box);
  }

  fetch("/api/stations/" + encodeURIComponent(name)).then((r) => {
    if (r.status === 404) { document.getElementById("unknown").hidden = false; return null; }
    return r.json();
  }).then((s) => {
    if (s) { windowMs = s.trend_ms; facts(s); addSamples(s.trend); }
    follow("/api/stations/" + encodeURIComponent(name) + "/stream", { station: (s) => { facts(s); addSamples(s.trend); } });
  });
  setInterval(drawTrend, 5000); // the window moves on while nothing comes
}

// The runs: a filterable table, newest first, each run linking to its report.
function runsPage() {
  const params = new URLSearchParams(location.search);
  for (const f of ["station", "customer", "reference"])
    document.getElementById("f-" + f).value = params.get(f) || "";
  const query = new URLSearchParams();
  for (const f of ["station", "customer", "reference"]) if (params.get(f)) query.set(f, params.get(f));
  fetch("/api/runs?" + query).then((r) => r.json()).then((data) => {
    const tbody = document.querySelector("#runs tbody");
    tbody.replaceChildren(...data.runs.map((run) => {
      const tr = el("tr");
      const supplies = el("span", null, "supplies");
      for (const s of run.supplies)
        supplies.append(badge(s.name + ": " + s.verdict, s.verdict === "pass" ? "pass" : s.verdict === "fail" ? "fail" : "unchecked"));
      const report = el("a", "Report");
      report.href = "/reports/" + Number(run.id);
      report.rel = "noopener noreferrer";
      report.target = "_blank";
      const ending = run.reason + (run.after_fault ? ", after a fault" : "");
      setCells(tr, [
        [stationLink(run.station)], [localTime(run.started)], [localTime(run.ended)], [ending],
        [run.customer], [run.reference], [String(run.cycles_completed), "num"], [supplies], [report],
      ]);
      return tr;
    }));
    document.getElementById("none").hidden = data.runs.length > 0;
  });
}

({ lab: labPage, station: stationPage, runs: runsPage })[document.body.dataset.page]();
